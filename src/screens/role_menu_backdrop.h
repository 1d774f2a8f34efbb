#pragma once
// The picture behind the role menu.

#include "console/console.h"

namespace RoleMenuBackdrop {

// Clears the screen and draws the backdrop; does not wait.
void draw(Console& console);

}  // namespace RoleMenuBackdrop
