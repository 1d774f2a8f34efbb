#include "screens/credits_screen.h"

namespace CreditsScreen {

// Placeholder until the credits land.
void draw(Console& console) { console.clear(); }

}  // namespace CreditsScreen
