#pragma once
// A small terminal of 80x25 cells that reads what the program writes: the
// escape sequences a full-screen program uses (cursor position, SGR colours
// and blink, erase, cursor visibility, autowrap) and UTF-8 glyphs, which it
// keeps as CP437 bytes so the cells compare with the program's own model.
// A BBS terminal's screen takes the CP437 bytes themselves instead.
// Written apart from the program's renderer, to check it.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/screen.h"

// A cell as the user sees it: NUL and 0xFF show as blanks, and a blank shows
// only its background.
inline Cell visibleCell(Cell cell) {
  if (cell.glyph == 0x00 || cell.glyph == 0xFF) cell.glyph = 0x20;
  if (cell.glyph == 0x20) cell.attr &= 0x70;
  return cell;
}

class VtScreen {
 public:
  enum class Glyphs { Utf8, Cp437 };
  explicit VtScreen(Glyphs glyphs = Glyphs::Utf8);

  void feed(std::string_view bytes);

  const Cell& at(int row, int col) const { return cells_[static_cast<std::size_t>((row - 1) * kCols + (col - 1))]; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursorVisible() const { return cursorVisible_; }
  // Sequences it does not know and glyphs CP437 has no byte for.
  std::size_t unknown() const { return unknown_; }

  // Where the bytes went.
  struct Tally {
    std::size_t glyphBytes = 0;      // glyphs that changed a cell
    std::size_t sameGlyphBytes = 0;  // glyphs written over an identical cell
    std::size_t sgrBytes = 0, moveBytes = 0, eraseBytes = 0, cursorModeBytes = 0, otherBytes = 0;
  };
  const Tally& tally() const { return tally_; }

  // The same cells as the user sees them and, where the model shows its
  // cursor, the cursor there; where it hides it, hidden.
  bool matches(const Screen& model) const;
  // The same cells only.
  bool sameCells(const Screen& model) const;
  // One row as UTF-8 text, for a report.
  std::string rowText(int row) const;

 private:
  void put(std::uint8_t glyph);
  void csi(char final);
  void sgr();
  std::uint8_t attribute() const;

  std::array<Cell, kRows * kCols> cells_;
  int row_ = 1, col_ = 1;
  bool cursorVisible_ = true;
  bool autowrap_ = true;
  int fg_ = 7, bg_ = 0;
  bool blink_ = false;
  Glyphs glyphs_;
  std::size_t unknown_ = 0;
  Tally tally_;
  std::size_t sequenceBytes_ = 0;  // of the escape sequence being read
  std::size_t glyphLength_ = 0;

  enum class State { Ground, Escape, Csi } state_ = State::Ground;
  std::string params_;
  std::string utf8_;
  std::size_t utf8Need_ = 0;
};
