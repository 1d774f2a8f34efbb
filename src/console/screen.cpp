/*
 * Keeps the grid of cells and moves the cursor through it as text arrives. write() applies the fit
 * rule and passes to put(), which sends each byte to putGlyph(), where wrapping happens. A text
 * that ends in the last cell does not scroll at once: it sets pendingWrap_, which the next glyph
 * or new line carries out and moveTo(), clear() or stepBack() cancels.
 */
#include "console/screen.h"

#include <algorithm>

Screen::Screen() { cells_.fill(Cell{}); }

void Screen::clear() {
  cells_.fill(Cell{0x20, currentAttribute_});
  row_ = 1;
  col_ = 1;
  pendingWrap_ = false;
  ++clearCount_;
  touch();
}

void Screen::setColor(int fg, int bg, const SourcePlace& place) {
  setForeground(fg, place);
  if (bg < 0 || bg > 15) raiseFailure(Failure::ArgumentOutOfRange, place);
  // The mask keeps blink and foreground. setColor(30, 9) gives 0x9E: blink and 14 from the 30,
  // background 1 from the 9.
  currentAttribute_ = static_cast<std::uint8_t>((currentAttribute_ & 0x8F) | ((bg % 8) << 4));
}

void Screen::setForeground(int fg, const SourcePlace& place) {
  if (fg < 0 || fg > 31) raiseFailure(Failure::ArgumentOutOfRange, place);
  const int blink = fg >= 16 ? 0x80 : 0;
  currentAttribute_ = static_cast<std::uint8_t>((currentAttribute_ & 0x70) | blink | (fg % 16));
}

void Screen::setAttribute(std::uint8_t attr) { currentAttribute_ = attr; }

void Screen::moveTo(int row, int col, const SourcePlace& place) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) raiseFailure(Failure::ArgumentOutOfRange, place);
  row_ = row;
  col_ = col;
  pendingWrap_ = false;
  touch();
}

void Screen::put(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    putGlyph(static_cast<std::uint8_t>(text[i]), i + 1 < text.size());
  }
  if (!text.empty()) touch();
}

void Screen::echo(std::uint8_t glyph) {
  const bool scrolls = pendingWrap_;
  const int row = row_;
  const int col = col_;
  putGlyph(glyph, false);
  touch();
  // The revision is read after touch(), so it equals revision_ only until the next change to the
  // model.
  lastEcho_ = scrolls ? Echo{} : Echo{row, col, revision_};
}

void Screen::putGlyph(std::uint8_t glyph, bool moreFollow) {
  if (pendingWrap_) {
    scroll();
    pendingWrap_ = false;
    row_ = kRows;
    col_ = 1;
  }
  cells_[(row_ - 1) * kCols + (col_ - 1)] = Cell{glyph, currentAttribute_};
  if (col_ < kCols) {
    ++col_;
  } else if (row_ < kRows) {
    ++row_;
    col_ = 1;
  } else if (moreFollow) {
    // Row 25 stays the current row; the rest of the text goes on at its start.
    scroll();
    col_ = 1;
  } else {
    pendingWrap_ = true;
  }
}

void Screen::write(std::string_view text) {
  // While a wrap is pending, put() itself starts a fresh line, so 0 keeps any text of up to 80
  // from breaking again. Otherwise 6 glyphs at column 75 end in column 80 and stay; 7 move down.
  // Longer texts than a row just wrap.
  const int c = pendingWrap_ ? 0 : col_;
  const int n = static_cast<int>(text.size());
  if (c + n - 1 > kCols && n <= kCols) newLine();
  put(text);
}

void Screen::newLine() {
  // The pending wrap counts as a line of its own: this scroll and the one below leave row 24
  // blank.
  if (pendingWrap_) {
    scroll();
    pendingWrap_ = false;
    row_ = kRows;
    col_ = 1;
  }
  if (row_ < kRows) {
    ++row_;
  } else {
    scroll();
  }
  col_ = 1;
  touch();
}

void Screen::scroll() {
  // Copying forward is right for this overlap, as each row moves to a lower index.
  std::copy(cells_.begin() + kCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kCols, cells_.end(), Cell{0x20, currentAttribute_});
  touch();
}

void Screen::setCursorVisible(bool visible) {
  cursorVisible_ = visible;
  touch();
}

void Screen::setEditorCursor(bool shown) {
  editorCursor_ = shown;
  touch();
}

// A terminal has only the one text mode, which is always on: only the colour
// reset and the cursor's state apply.
void Screen::setTextMode() {
  currentAttribute_ = 0x07;
  touch();
}

// Moves the cursor only and leaves the glyph in its cell. With a wrap pending it returns to column
// 80, where the last glyph went; at row 1, column 1 it stays.
void Screen::stepBack() {
  if (pendingWrap_) {
    pendingWrap_ = false;
    col_ = kCols;
  } else if (col_ > 1) {
    --col_;
  } else if (row_ > 1) {
    --row_;
    col_ = kCols;
  }
  touch();
}
