#pragma once
// The 80x25 cell model of the PC colour text screen: glyphs, attributes, the
// cursor and the wrap, fit and scroll rules. Pure data, no I/O: the terminal
// layer reads it to bring the display up to date.

#include <array>
#include <cstdint>
#include <string_view>

#include "console/run_end.h"

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Cell {
  std::uint8_t glyph = 0x20;
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
constexpr int foregroundOf(std::uint8_t attr) { return attr & 0x0F; }
constexpr int backgroundOf(std::uint8_t attr) { return (attr >> 4) & 0x07; }
constexpr bool blinks(std::uint8_t attr) { return (attr & 0x80) != 0; }

class Screen {
 public:
  Screen();

  // Cell at row 1-25, column 1-80.
  const Cell& at(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
  const std::array<Cell, kRows * kCols>& cells() const { return cells_; }

  int row() const { return row_; }
  int col() const { return col_; }
  bool pendingWrap() const { return pendingWrap_; }
  std::uint8_t currentAttribute() const { return currentAttribute_; }
  bool cursorVisible() const { return cursorVisible_; }
  // Whether the display should show the cursor now: the program's wish, or
  // the line editor's while an answer is typed.
  bool cursorShown() const { return cursorVisible_ || editorCursor_; }
  // Where the cursor shows: column 1 of row 25 while a wrap is pending.
  int visibleCol() const { return pendingWrap_ ? 1 : col_; }

  // Bumped by every change, so the display can tell an update that is one
  // echo alone.
  std::uint64_t revision() const { return revision_; }
  // Where the line editor's last echo put its glyph, and the revision it
  // left (0: none).
  struct Echo {
    int row = 0;
    int col = 0;
    std::uint64_t revision = 0;
  };
  const Echo& lastEcho() const { return lastEcho_; }
  // Bumped by clear(), so the display can blank what lies outside the model.
  std::uint64_t clearCount() const { return clearCount_; }

  void clear();
  void setColor(int fg, int bg, const SourcePlace& place = SourcePlace::current());
  void setForeground(int fg, const SourcePlace& place = SourcePlace::current());
  void setAttribute(std::uint8_t attr);
  void moveTo(int row, int col, const SourcePlace& place = SourcePlace::current());
  // The glyphs at the cursor with the wrap rule; no fit rule.
  void put(std::string_view text);
  // The fit rule, then put(text).
  void write(std::string_view text);
  void newLine();
  void setCursorVisible(bool visible);
  void setEditorCursor(bool shown);
  void setTextMode();
  // One cell back, as the line editor's erase goes.
  void stepBack();
  // The line editor's echo of one typed byte: put() of it, noted so the
  // display can draw it without hiding the cursor. One that scrolls is not.
  void echo(std::uint8_t glyph);

 private:
  void putGlyph(std::uint8_t glyph, bool moreFollow);
  void scroll();
  void touch() { ++revision_; }

  std::array<Cell, kRows * kCols> cells_;
  int row_ = 1;
  int col_ = 1;
  bool pendingWrap_ = false;
  std::uint8_t currentAttribute_ = 0x07;
  bool cursorVisible_ = false;
  bool editorCursor_ = false;
  std::uint64_t revision_ = 0;
  std::uint64_t clearCount_ = 0;
  Echo lastEcho_;
};
