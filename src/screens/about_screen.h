#pragma once
// The group's recruiting message in 75-column lines, coloured by fixed column
// bands (bright at both edges, dark in the middle), ended by a key prompt.

#include <array>
#include <string_view>

#include "console/console.h"

namespace AboutScreen {

inline constexpr int kFirstRow = 2;
// Rows 2-21, one line each: three paragraphs with blank rows between them, a
// blank row, and the signature at columns 40-41 on row 21.
extern const std::array<std::string_view, 20> aboutMessage;

// Colour of the message cell at (row, col): white, light grey or dark grey
// by the band the column lies in on that row's kind of line.
int bandColor(int row, int col);

// Clears the screen, draws the message in three layers and waits for one key.
void show(Console& console);

}  // namespace AboutScreen
