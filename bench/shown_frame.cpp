#include "shown_frame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// The PC's sixteen colours as a VGA shows them, red-green-blue.
constexpr std::array<std::array<int, 3>, 16> kVga = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
// ANSI numbers its eight colours red-green-blue, the PC blue-green-red.
constexpr std::array<int, 8> kPcOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC colour nearest to a red-green-blue value, among the first `count`.
int nearestPc(const std::array<int, 3>& rgb, int count) {
  int best = 0, bestDistance = 1 << 30;
  for (int pc = 0; pc < count; ++pc) {
    int distance = 0;
    for (int i = 0; i < 3; ++i) distance += (rgb[i] - kVga[pc][i]) * (rgb[i] - kVga[pc][i]);
    if (distance < bestDistance) best = pc, bestDistance = distance;
  }
  return best;
}

// A colour as the terminal was told it, as the PC colour it stands for:
// the sixteen by their numbers, an entry of the 256 or a 24-bit value by the
// nearest (a background among the eight dark ones), the default as light
// grey on black. So a frame told in any colour depth compares with the model.
int pcColor(const VtColor& color, bool foreground) {
  const int count = foreground ? 16 : 8;
  switch (color.kind) {
    case VtColor::Kind::Default:
      return foreground ? 7 : 0;
    case VtColor::Kind::Sgr: {
      const int v = static_cast<int>(color.value);
      if (v >= 90 && v <= 97) return 8 + kPcOfAnsi[static_cast<std::size_t>(v - 90)];
      if (v >= 40 && v <= 47) return kPcOfAnsi[static_cast<std::size_t>(v - 40)];
      return v >= 30 && v <= 37 ? kPcOfAnsi[static_cast<std::size_t>(v - 30)] : (foreground ? 7 : 0);
    }
    case VtColor::Kind::Indexed: {
      const int i = static_cast<int>(color.value);
      if (i < 16) return (i >= 8 ? 8 : 0) + kPcOfAnsi[static_cast<std::size_t>(i % 8)];
      static constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
      if (i < 232) {
        const int cube = i - 16;
        return nearestPc({kLevels[static_cast<std::size_t>(cube / 36)], kLevels[static_cast<std::size_t>(cube / 6 % 6)],
                          kLevels[static_cast<std::size_t>(cube % 6)]},
                         count);
      }
      const int level = 8 + 10 * (i - 232);
      return nearestPc({level, level, level}, count);
    }
    case VtColor::Kind::Rgb:
      return nearestPc({static_cast<int>(color.value >> 16 & 0xFF), static_cast<int>(color.value >> 8 & 0xFF),
                        static_cast<int>(color.value & 0xFF)},
                       count);
  }
  return 0;
}

}  // namespace

Cell pcCell(const VtScreen& screen, int row, int col) {
  const VtCell& shown = screen.shown(row, col);
  const int attr = (shown.blink ? 0x80 : 0) | pcColor(shown.bg, false) << 4 | pcColor(shown.fg, true);
  return Cell{screen.at(row, col).glyph, static_cast<std::uint8_t>(attr)};
}

bool sameCellsShown(const VtScreen& screen, const Screen& model) {
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      if (visibleCell(pcCell(screen, row, col)) != visibleCell(model.at(row, col))) return false;
    }
  }
  return true;
}

bool shows(const VtScreen& screen, const Screen& model) {
  if (!sameCellsShown(screen, model) || screen.cursorVisible() != model.cursorShown()) return false;
  return !model.cursorShown() || (screen.row() == model.row() && screen.col() == model.visibleCol());
}
