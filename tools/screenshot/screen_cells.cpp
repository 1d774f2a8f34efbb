/*
 * Builds the JSON as one string in a single pass over the screen, the palette first and then each
 * row's text and attributes.
 */
#include "screen_cells.h"

#include <cstdio>

#include "console/cp437.h"
#include "terminal/renderer.h"

std::string cellsJson(const Screen& screen) {
  std::string out = "{\"palette\":[";
  for (int color = 0; color < 16; ++color) {
    const Rgb rgb = pcColor(color);
    // Seven characters, such as #AA5500, and the terminating null fill the buffer exactly.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", rgb.r, rgb.g, rgb.b);
    out += std::string(color == 0 ? "" : ",") + "\"" + hex + "\"";
  }
  out += "],\"rows\":[";
  for (int row = 1; row <= kRows; ++row) {
    std::string text, attrs;
    for (int col = 1; col <= kCols; ++col) {
      const Cell& cell = screen.at(row, col);
      const std::string_view glyph = cp437::toUtf8(cell.glyph);
      // Either character unescaped would end or corrupt the JSON string.
      if (glyph == "\"" || glyph == "\\") text += '\\';
      text += glyph;
      attrs += (col == 1 ? "" : ",") + std::to_string(cell.attr);
    }
    out += std::string(row == 1 ? "" : ",") + "\n{\"text\":\"" + text + "\",\"attrs\":[" + attrs + "]}";
  }
  return out + "]}\n";
}
