#pragma once
// The cell model as a terminal shows it: every update is the difference
// between the model and what the terminal already shows, as one buffer of
// escape sequences. Pure: the terminal layer writes what it returns.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "terminal/display_profile.h"

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The PC text palette, colour 0-15.
Rgb pcColor(int color);
// The entry of the 256-colour palette (16-255; 0-15 differ between
// terminals) nearest to `color`.
int nearestIndexed(Rgb color);
// The SGR parameters of a foreground or background PC colour.
enum class ColorPlane { Foreground, Background };
std::string sgrColor(int color, ColorPlane plane, ColorDepth depth);

// Whether two cells look the same on the terminal: NUL, space and 0xFF are
// all blank, and a blank shows only its background.
bool looksSame(const Cell& a, const Cell& b);

// Smallest terminal that shows the picture: row 25 is never used in normal
// running, so 24 rows do.
inline constexpr int kMinRows = 24;
inline constexpr int kMinCols = 80;

class Renderer {
 public:
  explicit Renderer(DisplayProfile profile = {});

  const DisplayProfile& profile() const { return profile_; }
  // What a late answer of the terminal may change once the display shows:
  // the colour depth, who blinks and the cursor's look, never the glyph
  // encoding. What the terminal shows stays known, so the next update draws
  // only the cells that would now look otherwise, without a clear.
  void adjust(ColorDepth colors, BlinkBy blink, CursorLook cursor);

  // The terminal's size; any change repaints everything with the next update.
  void setSize(int rows, int cols);
  // Whether the terminal is too small for the picture (the notice shows).
  bool tooSmall() const { return rows_ < kMinRows || cols_ < kMinCols; }

  // What the terminal shows is no longer known: the next update repaints
  // everything.
  void invalidate();

  // Taking over the display: autowrap off, so the bottom-right cell never
  // scrolls the terminal. A recoloured cursor is coloured again when it
  // next shows.
  std::string enter();
  // The display up to date with `screen`: the cells that differ, then the
  // cursor. Empty when nothing changed.
  std::string update(const Screen& screen);
  // Handing the display back: the cursor where `screen` has it (unknown when
  // null), attributes reset, cursor shown in its own colour, autowrap on,
  // no soft cursor left drawn. The picture stays.
  std::string leave(const Screen* screen);

  // Where the program blinks: whether blinking cells are in their shown
  // half of the cycle (the next update draws them so), and whether the last
  // update left a blinking glyph on the terminal, so the cycle must go on.
  void setBlinkShown(bool shown) { blinkShown_ = shown; }
  bool blinkShown() const { return blinkShown_; }
  bool showsBlinking() const { return showsBlinking_; }

  // The notice of a terminal smaller than kMinRows x kMinCols, as the lines
  // from its top left: one line where the whole request fits, else over
  // rows or shorter, never wider or taller than the terminal.
  static std::vector<std::string> smallNotice(int rows, int cols);

 private:
  // The order the cells are drawn in: reading order, or colour by colour
  // (all cells of one colour, then those of the next), where a picture of
  // many colour changes takes fewer colour sequences for some more moves;
  // or none, where every cell looks as the terminal shows it already.
  enum class Order { Rows, Colours, None };
  // Draws every cell that does not look as the model's: after clearing the
  // terminal (`clearFirst`) every cell; `blankOutside` also blanks the
  // terminal beyond column 80 and row 25.
  std::string draw(const Screen& screen, bool clearFirst, bool blankOutside, Order order);
  // The same in both orders, keeping the shorter.
  std::string drawShorter(const Screen& screen, bool clearFirst, bool blankOutside);
  // After a clear of the model: the difference, or the terminal cleared
  // and drawn whole, whichever is shorter. Apart, so that its copy of the
  // renderer is on the stack of this update alone, not of every one.
  [[gnu::noinline]] std::string drawAfterClear(const Screen& screen);
  // Whether draw() in reading order would write more than `limit`, by the
  // least it writes for the cells: that order need not be drawn where the
  // other is shorter already.
  bool rowsLongerThan(const Screen& screen, bool clearFirst, std::size_t limit) const;
  // The length of the SGR appendAttribute() writes from `from` to `to`.
  std::size_t attributeLength(std::optional<std::uint8_t> from, std::uint8_t to) const;
  // The line editor's erase of the glyph before the cursor, where that is
  // the one change: the blank and the cursor stepped back, in the fewest
  // bytes the cursor's look allows; none where the update is another.
  std::optional<std::string> eraseAtCursor(const Screen& screen);
  // The one cell that does not look as the terminal shows it, if only one.
  std::optional<std::size_t> loneDifference(const Screen& screen) const;
  void drawRows(std::string& out, const Screen& screen, bool drawEvery, bool echo);
  void drawColours(std::string& out, const Screen& screen, bool drawEvery);
  // The cells left to draw colour by colour, grouped by what suits them: a
  // glyph by its very attribute, a blank by its background alone.
  struct ColourGroups {
    static constexpr std::size_t kBlanks = 256;  // the blanks' keys follow the attributes'
    static std::size_t keyOf(const Cell& cell);
    bool left(std::size_t key) const { return next[key] != begin[key + 1]; }
    std::array<std::uint16_t, kRows * kCols> cells;      // each group's, in reading order
    std::array<std::uint16_t, kBlanks + 8 + 1> begin{};  // where each group starts, and the end
    std::array<std::uint16_t, kBlanks + 8 + 1> next{};   // each group's first cell not yet drawn
  };
  // One pass of the colours set: every cell left that they suit.
  void drawSuited(std::string& out, const Screen& screen, ColourGroups& groups);
  // The cell as the terminal is to show it now: where the program blinks,
  // without the blink bit, and a blank in the hidden half of the cycle.
  Cell look(const Cell& cell) const;
  // Clears the terminal: in black where it erases in the colour set, so the
  // black blanks that follow need not be drawn; else in its own colours.
  void appendClear(std::string& out);
  // Erases the rest of the row from `col` where it is all blanks of one
  // background and that is shorter than drawing the cells that differ.
  bool eraseRowEnd(std::string& out, const Screen& screen, int row, int col);
  bool blinkingGlyphShown(const Screen& screen) const;
  // Whether the terminal shows the cell at `at` as `look`: as the cell
  // drawn there looks, unless its colours went out in another depth.
  bool shows(std::size_t at, const Cell& look) const {
    return !(restyleLeft_ && restyle_[at]) && looksSame(look, front_[at]);
  }
  // Whether a cell of the picture does not look as the terminal shows it.
  bool anyCellDiffers(const Screen& screen) const;
  // Whether the update is the line editor's echo alone, of one glyph at the
  // cursor's own place, after which the cursor stands just where the console
  // puts it.
  bool isEcho(const Screen& screen) const;
  // Writes the cells from the cursor up to `col` of its row again, where
  // they already look right in the current colour and that is shorter than
  // a cursor move.
  bool writeThrough(std::string& out, const Screen& screen, int row, int col);
  void appendBlankOutside(std::string& out);
  void appendGlyph(std::string& out, int row, int col, std::uint8_t glyph);
  // The shortest move of the cursor to (row, col): from where it is, or
  // to the place itself; and its length.
  bool movesRelative(int row, int col) const;
  std::size_t moveLength(int row, int col) const;
  void appendMove(std::string& out, int row, int col);
  // The SGR to `attr`; `extra` parameters (an underline) go in the same
  // sequence, and that sequence is sent even where `attr` is set already.
  void appendAttribute(std::string& out, std::uint8_t attr, std::string_view extra = {});
  void appendCursorVisibility(std::string& out, bool shown);
  // The cursor as the model has it, in the profile's look.
  void appendCursor(std::string& out, const Screen& screen);
  // The PC colour the cursor takes on `cell`: the cell's foreground, as the
  // PC's own cursor, but where that is its background too (a blank cleared
  // in one colour), the colour the editor types in, so that it still shows.
  static int cursorColorOn(const Cell& cell, const Screen& screen);
  // OSC 12 to the colour, where the terminal's cursor has another.
  void appendCursorColor(std::string& out, int color);
  // OSC 112: the terminal's cursor in its own colour again, where it may
  // have been given another.
  void appendCursorColorReset(std::string& out);
  // The soft cursor's underlined cell at (row, col), or none; the cell it
  // leaves drawn plain again.
  void appendSoftCursor(std::string& out, const Screen* screen, int row, int col);
  void appendSoftCursorGone(std::string& out);
  static std::size_t index(int row, int col) { return static_cast<std::size_t>((row - 1) * kCols + (col - 1)); }
  static int rowOf(std::size_t index) { return static_cast<int>(index / kCols) + 1; }
  static int colOf(std::size_t index) { return static_cast<int>(index % kCols) + 1; }
  Cell& front(int row, int col) { return front_[index(row, col)]; }
  const Cell& front(int row, int col) const { return front_[index(row, col)]; }
  int shownRows() const { return rows_ < kRows ? rows_ : kRows; }
  int cursorTargetRow(const Screen& screen) const { return screen.row() < shownRows() ? screen.row() : shownRows(); }

  DisplayProfile profile_;
  int rows_ = kRows;
  int cols_ = kCols;

  // What the terminal shows: cells there look as these do (see looksSame),
  // but those marked to restyle, drawn in a colour depth since given up,
  // while any are left to draw.
  std::array<Cell, kRows * kCols> front_{};
  std::bitset<kRows * kCols> restyle_;
  bool restyleLeft_ = false;
  // The cells still to draw in this update, colour by colour.
  std::array<bool, kRows * kCols> pending_{};
  bool frontKnown_ = false;
  bool noticeShown_ = false;
  std::optional<std::uint8_t> attr_;  // the terminal's current attribute, if known
  std::optional<bool> cursorShown_;
  // The colour the terminal's cursor was set to; none where it is unknown
  // or the terminal's own.
  std::optional<int> cursorColor_;
  // Whether an OSC 12 went out since the last OSC 112.
  bool cursorRecolored_ = false;
  // Where the soft cursor's underline may show, and the cell drawn there.
  struct SoftCursor {
    int row, col;
    Cell cell;
  };
  std::optional<SoftCursor> soft_;
  bool cursorKnown_ = false;
  // Moves back along the row go as BS bytes (an erase at the cursor).
  bool backspaceSteps_ = false;
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  std::uint64_t clearCount_ = 0;  // the model's clears already shown
  bool blinkShown_ = true;
  bool showsBlinking_ = false;
  // The model's revision and the blink's half-cycle the last update drew.
  std::uint64_t drawnRevision_ = 0;
  bool drawnBlinkShown_ = true;
  // Which order gave the shorter drawing last.
  bool coloursWonLast_ = true;
};
