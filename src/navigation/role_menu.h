#pragma once
// The role menu over its backdrop: Up and Down move the highlight, Esc goes
// back to the main menu, Enter runs the application for the role.

#include "console/console.h"
#include "console/output_file.h"

namespace RoleMenu {

// Returns only on Esc (the caller redraws the title and the main menu);
// a chosen role runs its application to the end of the run.
void run(Console& console, OutputFile& file);

}  // namespace RoleMenu
