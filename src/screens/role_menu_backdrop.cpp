#include "screens/role_menu_backdrop.h"

namespace RoleMenuBackdrop {

// Placeholder until the backdrop lands: a cleared screen.
void draw(Console& console) { console.clear(); }

}  // namespace RoleMenuBackdrop
