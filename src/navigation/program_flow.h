#pragma once
// The whole run: title screen and its prompt, then the main menu and every
// screen it leads to, as one loop over the next step, so returns to the main
// menu never nest. Ends the run with endRun() (or a failure); never returns.

#include "common/answers.h"
#include "console/console.h"
#include "console/output_file.h"

namespace ProgramFlow {

// `prefill`: what the form's answers start with (a door's drop file names
// the caller); none for every other run.
[[noreturn]] void run(Console& console, OutputFile& file, const Answers& prefill = {});

}  // namespace ProgramFlow
