#include "navigation/role_menu.h"

namespace RoleMenu {

// Placeholder until the role menu lands: straight back to the main menu.
void run(Console&, OutputFile&) {}

}  // namespace RoleMenu
