#pragma once
// A small terminal that reads what the program writes: the escape sequences
// a full-screen program uses (cursor position and steps, backspace, SGR
// colours and blink and underline, erase, cursor visibility and colour,
// autowrap) and UTF-8 glyphs. Each cell
// keeps what a terminal shows (a code point, its colours as sent, the
// blink) and, beside it, the same as CP437 bytes and a PC attribute, so
// that the cells compare with the program's own model. A BBS terminal's
// screen takes the CP437 bytes themselves instead. Written apart from the
// program's renderer, to check it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/screen.h"

// A cell as the user sees it: NUL and 0xFF show as blanks, and a blank shows
// only its background.
inline Cell visibleCell(Cell cell) {
  if (cell.glyph == 0x00 || cell.glyph == 0xFF) cell.glyph = 0x20;
  if (cell.glyph == 0x20) cell.attr &= 0x70;
  return cell;
}

// A colour as the terminal was told it: its own default, an SGR number
// (30-37, 90-97, 40-47), an index of the 256 or a red-green-blue value.
struct VtColor {
  enum class Kind : std::uint8_t { Default, Sgr, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint32_t value = 0;
  // "default", "31", "idx130", "#AA5500".
  std::string name() const;
  friend bool operator==(const VtColor&, const VtColor&) = default;
};

// A cell as the terminal shows it.
struct VtCell {
  char32_t glyph = U' ';
  VtColor fg, bg;
  bool blink = false;
  bool underline = false;
};

class VtScreen {
 public:
  enum class Glyphs { Utf8, Cp437 };
  explicit VtScreen(Glyphs glyphs = Glyphs::Utf8) : VtScreen(kRows, kCols, glyphs) {}
  VtScreen(int rows, int cols, Glyphs glyphs = Glyphs::Utf8);

  void feed(std::string_view bytes);

  // The cell as CP437 byte and PC attribute; a colour of the 256 or a
  // red-green-blue one as the PC colour nearest to it.
  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  // The cell as shown.
  const VtCell& shown(int row, int col) const { return shown_[index(row, col)]; }
  std::u32string text(int row, int col, int length) const;
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursorVisible() const { return cursorVisible_; }
  // The colour OSC 12 gave the cursor (#rrggbb as sent); none while it has
  // the terminal's own, as at the start and after OSC 112.
  const std::optional<std::string>& cursorColor() const { return cursorColor_; }
  // The OSC 12 and OSC 112 sequences taken.
  int cursorColorSets() const { return cursorColorSets_; }
  int cursorColorResets() const { return cursorColorResets_; }
  bool autowrap() const { return autowrap_; }
  // SGR 5 set at any time.
  bool sawBlink() const { return sawBlink_; }
  // Inside an escape sequence that has not ended yet.
  bool midSequence() const { return state_ != State::Ground; }

  // Sequences it does not know, glyphs CP437 has no byte for, control bytes
  // and cursor places off the terminal.
  std::size_t unknown() const { return unknown_; }
  // Told each of those as it comes.
  void onProblem(std::function<void(const std::string&)> report) { report_ = std::move(report); }

  // Erasing in the colours set (back-colour erase, the default), or in the
  // terminal's own.
  void setBackColorErase(bool on) { backColorErase_ = on; }
  // Each place the cursor takes while visible goes into `places` (none when
  // null).
  void recordCursor(std::vector<std::pair<int, int>>* places) { cursorPlaces_ = places; }
  // Every cell's glyph set to `glyph`, as another program might leave them.
  void fill(char32_t glyph);
  // The same beyond the model's 80x25 cells only.
  void fillOutside(char32_t glyph);

  // Where the bytes went.
  struct Tally {
    std::size_t glyphBytes = 0;      // glyphs that changed a cell
    std::size_t sameGlyphBytes = 0;  // glyphs written over an identical cell
    std::size_t sgrBytes = 0, moveBytes = 0, eraseBytes = 0, cursorModeBytes = 0, otherBytes = 0;
  };
  const Tally& tally() const { return tally_; }
  // What was done, each count free to be set back by its reader.
  struct Counts {
    int printed = 0;  // glyphs
    int sgr = 0;      // SGR sequences
    int clears = 0;   // erases of the whole screen
    int lineErases = 0;
  };
  Counts counts;

  // The same cells as the user sees them and, where the model shows its
  // cursor, the cursor there; where it hides it, hidden.
  bool matches(const Screen& model) const;
  // The same cells only.
  bool sameCells(const Screen& model) const;
  // One row as UTF-8 text, for a report.
  std::string rowText(int row) const;

 private:
  std::size_t index(int row, int col) const { return static_cast<std::size_t>((row - 1) * cols_ + (col - 1)); }
  void problem(const std::string& what);
  void put(char32_t glyph);
  void set(std::size_t at, const VtCell& cell);
  VtCell erased() const;
  void erase(std::size_t from, std::size_t to);
  void csi(char final);
  void osc();
  void privateMode(const std::vector<int>& n, bool set);
  void moveTo(const std::vector<int>& n);
  void sgr(const std::vector<int>& n);
  void noteCursor();
  std::uint8_t attribute(const VtCell& cell) const;

  int rows_, cols_;
  std::vector<VtCell> shown_;
  std::vector<Cell> cells_;
  int row_ = 1, col_ = 1;
  bool pendingWrap_ = false;  // the last column written with autowrap on
  bool cursorVisible_ = true;
  std::optional<std::string> cursorColor_;
  int cursorColorSets_ = 0;
  int cursorColorResets_ = 0;
  bool autowrap_ = true;
  bool backColorErase_ = true;
  VtCell pen_;  // the colours and blink set
  bool sawBlink_ = false;
  Glyphs glyphs_;
  std::size_t unknown_ = 0;
  std::function<void(const std::string&)> report_;
  std::vector<std::pair<int, int>>* cursorPlaces_ = nullptr;
  Tally tally_;
  std::size_t glyphLength_ = 0;

  enum class State { Ground, Escape, Csi, Osc, OscEscape } state_ = State::Ground;
  std::string params_;
  std::string utf8_;
  std::size_t utf8Need_ = 0;
};
