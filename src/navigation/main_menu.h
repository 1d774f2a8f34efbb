#pragma once
// The three-item menu on row 18, drawn over the title screen's two text
// lines: Left and Right move the highlight (wrapping), Enter picks the item.

#include <string_view>

#include "common/colors.h"
#include "console/console.h"
#include "navigation/menu_item.h"

// In screen order, left to right.
enum class MainMenuItem { About, StartApplication, Exit };

namespace MainMenu {

inline constexpr int kRow = 18;
inline constexpr Color kNormalColor = kDarkGrey;
inline constexpr Color kSelectedColor = kLightGreen;

std::string_view label(MainMenuItem item);
int column(MainMenuItem item);
MainMenuItem leftOf(MainMenuItem item);
MainMenuItem rightOf(MainMenuItem item);

// The label on row 18 in its colours; leaves the cursor at row 19, column 1.
void drawItem(Console& console, MainMenuItem item, ItemLook look);

// Whether the title is on the screen already, as it is on the first visit.
enum class Title { Shown, Redraw };

// Draws the title first when asked (no key prompt), blanks the title's text
// lines, draws the items with About selected and runs the key loop until
// Enter. Returns the item Enter was pressed on; the caller carries it out.
MainMenuItem run(Console& console, Title title);

}  // namespace MainMenu
