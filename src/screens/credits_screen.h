#pragma once
// The last screen of every run: who made the program, and the greetings.

#include "console/console.h"

namespace CreditsScreen {

// Clears the screen and draws the credits; returns at once, with the cursor
// at row 11, column 1. The caller ends the run.
void draw(Console& console);

}  // namespace CreditsScreen
