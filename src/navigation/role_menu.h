#pragma once
// The role menu over its backdrop: Up and Down move the highlight, Esc goes
// back to the main menu, Enter runs the application for the role.

#include "common/answers.h"
#include "common/role_table.h"
#include "console/console.h"
#include "console/output_file.h"
#include "navigation/menu_item.h"

namespace RoleMenu {

// Returns only on Esc (the caller redraws the title and the main menu);
// a chosen role runs its application to the end of the run, its answers
// starting with what `prefill` holds.
void run(Console& console, OutputFile& file, const Answers& prefill = {});

// The role's item at column 55 of its row, red when selected, dark grey when
// not; the cursor ends at column 1 of the row below.
void drawItem(Console& console, Role role, ItemLook look);

// Frame, form, answers and file, the upload notice and the credits; then
// the run ends.
[[noreturn]] void runApplication(Console& console, OutputFile& file, Role role, const Answers& prefill = {});

}  // namespace RoleMenu
