#pragma once
// The decorated frame every role's form stands on: shaded edges, ornaments,
// broken side bars, the program's name lettered at the top right and the
// group's at the bottom left, then the role's title and the sample notice.

#include <string_view>

#include "console/console.h"

namespace FormFrame {

// Clears the screen (background 0 is in force after the role menu) and
// draws the frame. The cursor's visibility stays as it was.
void draw(Console& console);

// The role's title on row 22 from column 22, after the group's lettering.
void drawRoleTitle(Console& console, std::string_view title);

// "SeND SaMPLeZ!!!!!!!" under the forms that ask for a sample.
void drawSampleNotice(Console& console);

}  // namespace FormFrame
