#pragma once
// Pictures of the screen for tests: rows of UTF-8 glyphs and, cell by cell,
// a letter naming each cell's attribute, compared with the cell model.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/screen.h"
#include "support/fake_terminal.h"

// A letter of a colour row and the attribute it stands for. A blank in a
// colour row means a blank cell on background 0, whatever its foreground.
using ColourLegend = std::map<char, std::uint8_t>;

// Rows `firstRow` on: each glyph row is padded with blanks to 80 cells; a
// colour row shorter than its glyph row is padded with blanks too.
inline void expectPicture(const Screen& screen, int firstRow, const std::vector<std::string_view>& glyphRows,
                          const std::vector<std::string_view>& colourRows, const ColourLegend& legend) {
  ASSERT_EQ(glyphRows.size(), colourRows.size());
  for (std::size_t i = 0; i < glyphRows.size(); ++i) {
    const int row = firstRow + static_cast<int>(i);
    std::string glyphs = cp437::fromUtf8(glyphRows[i]);
    std::string colours(colourRows[i]);
    ASSERT_LE(glyphs.size(), static_cast<std::size_t>(kCols)) << "row " << row;
    glyphs.resize(kCols, ' ');
    colours.resize(kCols, ' ');
    std::string wrong;
    for (int col = 1; col <= kCols; ++col) {
      const Cell& cell = screen.at(row, col);
      const char code = colours[col - 1];
      const bool glyphOk = cell.glyph == static_cast<std::uint8_t>(glyphs[col - 1]);
      const bool colourOk = code == ' ' ? backgroundOf(cell.attr) == 0 : cell.attr == legend.at(code);
      if (!glyphOk || !colourOk) wrong += " " + std::to_string(col);
    }
    EXPECT_EQ(wrong, "") << "row " << row << " differs at columns:" << wrong << "\n  shows: "
                         << cellTextUtf8(screen, row, 1, kCols);
  }
}

// The last frame the display showed with `utf8` at (row, col); fails the
// test when there is none.
inline Screen lastFrameShowing(const FakeTerminal& terminal, int row, int col, std::string_view utf8) {
  const std::string wanted = cp437::fromUtf8(utf8);
  for (auto frame = terminal.frames.rbegin(); frame != terminal.frames.rend(); ++frame) {
    if (cellText(*frame, row, col, static_cast<int>(wanted.size())) == wanted) return *frame;
  }
  ADD_FAILURE() << "no frame shows \"" << utf8 << "\" at row " << row << ", column " << col;
  return Screen{};
}
