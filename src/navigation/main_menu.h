#pragma once
// The three-item menu on row 18, drawn over the title screen's two text
// lines: Left and Right move the highlight (wrapping), Enter picks the item.

#include <string_view>

#include "console/console.h"

// In screen order, left to right.
enum class MainMenuItem { About, StartApplication, Exit };

namespace MainMenu {

inline constexpr int kRow = 18;
inline constexpr int kNormalColor = 8;
inline constexpr int kSelectedColor = 10;

std::string_view label(MainMenuItem item);
int column(MainMenuItem item);
MainMenuItem leftOf(MainMenuItem item);
MainMenuItem rightOf(MainMenuItem item);

// The label on row 18 in its colours; leaves the cursor at row 19, column 1.
void drawItem(Console& console, MainMenuItem item, bool selected);

// Draws the title first when `redrawTitle` (no key prompt), blanks the title's
// text lines, draws the items with About selected and runs the key loop until
// Enter. Returns the item Enter was pressed on; the caller carries it out.
MainMenuItem run(Console& console, bool redrawTitle);

}  // namespace MainMenu
