#pragma once
// The whole run: title screen and its prompt, then the main menu and every
// screen it leads to, as one loop over the next step, so returns to the main
// menu never nest. Ends the run with endRun() (or a failure); never returns.

#include "console/console.h"
#include "console/output_file.h"

namespace ProgramFlow {

[[noreturn]] void run(Console& console, OutputFile& file);

}  // namespace ProgramFlow
