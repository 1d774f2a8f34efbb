#pragma once
// The first picture: a white and grey double frame around a dark-grey panel
// with ZaNK in shaded green block letters, and under the frame the title and
// author lines (rows 17 and 18, within columns 13-58, where the main menu
// later blanks them).

#include "console/console.h"

namespace TitleScreen {

// Clears the screen and draws the whole picture; runs no key prompt.
void draw(Console& console);

}  // namespace TitleScreen
