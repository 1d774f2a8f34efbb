#pragma once
// A role's form over the frame, and the answers typed into it row by row,
// which become the role's application file.

#include "common/answers.h"
#include "common/role_table.h"
#include "console/console.h"
#include "console/output_file.h"

namespace RoleForm {

// The role's rows top to bottom, its title, and the sample notice where the
// role asks for one. Reads no keys.
void draw(Console& console, Role role);

// Creates the role's file before the first answer is read, reads one answer
// per row in screen order, writes the file, then runs the role's after-form
// prompt if it has one. What `answers` holds at the start stands in each
// row's line editor, cut to the field's room, to be kept or edited.
void capture(Console& console, OutputFile& file, Role role, Answers& answers);

}  // namespace RoleForm
