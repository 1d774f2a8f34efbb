/*
 * Checks Renderer by feeding the bytes it sends to VtReader, a small terminal emulator, and
 * comparing the resulting cells with the Screen they were drawn from. A test changes a Screen,
 * calls update, feeds the result and then looks at both the picture and its cost: glyphs printed,
 * colour changes, clears and erases. Renderer remembers what it last sent, so each update has to
 * be fed to the same reader in order, or the two drift apart. A new reader goes with a change of
 * size, because its dimensions are fixed. Many tests end with firstDifference, which shows that
 * bytes saved did not cost a wrong cell.
 */
#include "console/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"

namespace {

// A reading of the escape sequences of its own, as a terminal with
// autowrap off would show them: cells of a code point and the SGR state
// that was set when it was printed.
class VtReader {
 public:
  // Colours are kept as text in the form they were sent: "93" for a 16-colour code, "idx130" for
  // an indexed one, "#AA5500" for true colour, and "default" after a reset. A test can therefore
  // tell how a colour was expressed, not only which one it was.
  struct Cell {
    char32_t glyph = U' ';
    std::string fg = "default", bg = "default";
    bool blink = false;
  };

  // Rows and columns count from 1, as in the escape sequences, so a cell sits at (row - 1) * cols
  // + (col - 1).
  VtReader(int rows, int cols) : rows_(rows), cols_(cols), cells_(static_cast<std::size_t>(rows * cols)) {}

  // Changes the glyphs only and leaves colours and cursor alone. Tests use it to spoil the picture
  // behind the renderer's back, so that a cell it failed to write shows up as '#'.
  void fill(char32_t glyph) {
    for (Cell& cell : cells_) cell.glyph = glyph;
  }
  // Whatever another program left beyond the 80x25 cells.
  void fillOutside(char32_t glyph) {
    for (int r = 1; r <= rows_; ++r) {
      for (int c = 1; c <= cols_; ++c) {
        if (r > 25 || c > 80) cells_[static_cast<std::size_t>((r - 1) * cols_ + (c - 1))].glyph = glyph;
      }
    }
  }

  // Each call must hold whole sequences and whole UTF-8 characters, since nothing half read is
  // carried over to the next. Colours, cursor and counters do carry over. A raw control byte is a
  // failure, even a line feed: the renderer is expected to move with escape sequences alone.
  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B) {
        i = escape(bytes, i);
      } else if (c < 0x20 || c == 0x7F) {
        ADD_FAILURE() << "raw control byte " << int(c) << " at offset " << i;
        ++i;
      } else {
        i = printable(bytes, i);
      }
    }
  }

  const Cell& at(int row, int col) const { return cells_[static_cast<std::size_t>((row - 1) * cols_ + (col - 1))]; }
  // Reads along one row, so the caller keeps col + length - 1 within the columns.
  std::u32string text(int row, int col, int length) const {
    std::u32string out;
    for (int i = 0; i < length; ++i) out += at(row, col + i).glyph;
    return out;
  }
  int row = 1, col = 1;
  bool cursorVisible = true;
  // Where the cursor was seen since the last reset: each place it took while
  // visible.
  std::vector<std::pair<int, int>> seenAt;
  bool autowrap = true;
  int printed = 0;   // glyphs printed
  int sgrCount = 0;  // SGR sequences seen
  // Counts clears of the whole screen only, not erases from the cursor onwards.
  int clears = 0;
  int lineErases = 0;
  bool sawBlink = false;  // SGR 5 ever set
  // Erasing in the background set (back-colour erase), or in the terminal's
  // own default colours.
  bool backColorErase = true;

 private:
  // What an erased cell looks like. With back-colour erase it takes the colours now set, so a
  // clear after choosing blue leaves a blue screen; without it the same clear leaves the
  // terminal's defaults.
  Cell erased() const {
    return backColorErase ? Cell{U' ', fg_, bg_, false} : Cell{U' ', "default", "default", false};
  }

  // Reads one sequence starting at the escape byte and returns the offset just after it. Only the
  // sequences the renderer is expected to use are understood, and others are reported as failures,
  // so a new kind of output has to be taught here first.
  std::size_t escape(std::string_view b, std::size_t i) {
    if (i + 1 >= b.size() || b[i + 1] != '[') {
      ADD_FAILURE() << "not a CSI sequence at offset " << i;
      return i + 1;
    }
    std::size_t j = i + 2;
    bool privateMode = false;
    if (j < b.size() && b[j] == '?') privateMode = true, ++j;
    std::vector<int> params;
    std::string number;
    // Splits the parameters at semicolons, with a missing one read as 0: "12;34" gives 12 and 34,
    // and ";5" gives 0 and 5.
    for (; j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';'); ++j) {
      if (b[j] == ';') {
        params.push_back(number.empty() ? 0 : std::stoi(number));
        number.clear();
      } else {
        number += b[j];
      }
    }
    // The last number has no semicolon after it and is added here, even if empty. The list
    // therefore has at least one entry, and params[0] can be read below without a check.
    params.push_back(number.empty() ? 0 : std::stoi(number));
    if (j >= b.size()) {
      ADD_FAILURE() << "unfinished sequence";
      return j;
    }
    const char final = b[j];
    if (privateMode) {
      const bool set = final == 'h';
      if (params[0] == 25) {
        cursorVisible = set;
        // Becoming visible counts as being seen, even if the cursor hasn't moved. A renderer that
        // showed it before its final move would be caught by this.
        noteCursor();
      } else if (params[0] == 7) {
        autowrap = set;
      } else {
        ADD_FAILURE() << "unexpected private mode " << params[0];
      }
    } else if (final == 'H') {
      // A missing or zero coordinate means 1, so a bare ESC [ H goes to the top left.
      row = params.size() > 0 && params[0] > 0 ? params[0] : 1;
      col = params.size() > 1 && params[1] > 0 ? params[1] : 1;
      EXPECT_LE(row, rows_) << "cursor placed below the terminal";
      EXPECT_LE(col, cols_) << "cursor placed right of the terminal";
      noteCursor();
    } else if (final == 'J') {
      if (params[0] == 2) {
        // The cursor stays where it is, as on a real terminal, which is why the renderer has to
        // place it separately.
        for (Cell& cell : cells_) cell = erased();
        ++clears;
      } else {
        EXPECT_EQ(params[0], 0) << "unexpected erase of the screen";
        // Erases from the cursor's cell to the end of the screen, including the rows below.
        for (std::size_t k = static_cast<std::size_t>((row - 1) * cols_ + (col - 1)); k < cells_.size(); ++k) {
          cells_[k] = erased();
        }
      }
    } else if (final == 'K') {
      EXPECT_EQ(params[0], 0) << "unexpected erase of the line";
      // Goes to the terminal's own last column, not the model's column 80. On a wider terminal
      // this would also colour cells beyond the model.
      for (int c = col; c <= cols_; ++c) {
        cells_[static_cast<std::size_t>((row - 1) * cols_ + (c - 1))] = erased();
      }
      ++lineErases;
    } else if (final == 'm') {
      sgr(params);
      ++sgrCount;
      // Stays true once blink has been set, so that a blink switched on and off again within one
      // update is still noticed.
      sawBlink = sawBlink || blink_;
    } else {
      ADD_FAILURE() << "unexpected sequence final " << final;
    }
    return j + 1;
  }

  // Applies the parameters from left to right, as one sequence may reset and then set several
  // things: "0;93;44" ends as yellow on blue.
  void sgr(const std::vector<int>& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      const int v = p[k];
      if (v == 0) {
        fg_ = bg_ = "default";
        blink_ = false;
      } else if (v == 5) {
        blink_ = true;
      } else if (v == 25) {
        blink_ = false;
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        fg_ = std::to_string(v);
      } else if (v >= 40 && v <= 47) {
        bg_ = std::to_string(v);
      } else if ((v == 38 || v == 48) && k + 1 < p.size()) {
        std::string colour;
        // Extended colours use up the parameters after them. For "38;5;130" the colour becomes
        // "idx130" and k moves on by 2, so that 130 isn't then read as an attribute of its own.
        // The true-colour form takes four more in the same way.
        if (p[k + 1] == 5 && k + 2 < p.size()) {
          colour = "idx" + std::to_string(p[k + 2]);
          k += 2;
        } else if (p[k + 1] == 2 && k + 4 < p.size()) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "#%02X%02X%02X", p[k + 2], p[k + 3], p[k + 4]);
          colour = hex;
          k += 4;
        } else {
          ADD_FAILURE() << "bad extended colour";
        }
        (v == 38 ? fg_ : bg_) = colour;
      } else {
        ADD_FAILURE() << "unexpected SGR parameter " << v;
      }
    }
  }

  // Decodes one UTF-8 character, which is taken to be well formed. The first byte gives the number
  // of bytes to follow and its low bits start the code point: for E2 98 BA two more follow, E2
  // leaves 2, and adding six bits from each gives 263A, the face ☺.
  std::size_t printable(std::string_view b, std::size_t i) {
    const auto lead = static_cast<unsigned char>(b[i]);
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(b[i + k]) & 0x3F);
    Cell& cell = cells_[static_cast<std::size_t>((row - 1) * cols_ + (col - 1))];
    cell = Cell{cp, fg_, bg_, blink_};
    ++printed;
    if (col < cols_) ++col;  // autowrap off: the last column holds the cursor
    noteCursor();
    return i + 1 + static_cast<std::size_t>(extra);
  }

  // Records nothing while the cursor is hidden. This lets a test tell an update that hides the
  // cursor during its moves from one that lets it flicker across the screen.
  void noteCursor() {
    if (cursorVisible) seenAt.emplace_back(row, col);
  }

  int rows_, cols_;
  std::vector<Cell> cells_;
  std::string fg_ = "default", bg_ = "default";
  bool blink_ = false;
};

// The colour codes a 16-colour terminal must get: the PC counts blue, green,
// red; ANSI red, green, blue.
const char* const kAnsiForeground[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                         "90", "94", "92", "96", "91", "95", "93", "97"};
// Eight entries only, because the attribute has three bits for the background. The index is the
// PC's colour number: 4, the PC's red, gives "41".
const char* const kAnsiBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

// The returned screen keeps the colours it was given and has its cursor just after the text. Tests
// that go on writing or look at the cursor depend on both.
Screen screenWithText(int row, int col, int fg, int bg, std::string_view text) {
  Screen screen;
  screen.setColor(fg, bg);
  screen.moveTo(row, col);
  screen.put(text);
  return screen;
}

// These three glyphs show no ink, so cells holding them look alike whenever their backgrounds
// match.
bool isBlank(std::uint8_t glyph) { return glyph == 0x00 || glyph == 0x20 || glyph == 0xFF; }

// Where the terminal as read does not look as the model on a 16-colour
// terminal (a blank by its background alone), or "" where it does.
// Where the program blinks (`programBlink` set), a blinking cell is to show
// its glyph without SGR 5 in the shown half of the cycle, a blank in the
// other.
std::string firstDifference(const VtReader& vt, const Screen& screen, int rows,
                            std::optional<bool> programBlink = std::nullopt) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // A copy, since a cell blinked by the program is changed below into what the terminal should
      // show at this moment.
      Cell model = screen.at(r, c);
      if (programBlink && blinks(model.attr)) {
        // Drops the blink bit, because the program blinks by redrawing and the terminal must not
        // be told to blink as well. In the hidden half the cell is expected as a blank on its own
        // background.
        model.attr = static_cast<std::uint8_t>(model.attr & 0x7F);
        if (!*programBlink) model.glyph = ' ';
      }
      const VtReader::Cell& shown = vt.at(r, c);
      // For a blank, foreground and blink are ignored, as the renderer may leave old values there.
      // A space and a no-break space are both accepted. Anything else must match in glyph, both
      // colours and blink.
      const bool same = isBlank(model.glyph) ? (shown.glyph == U' ' || shown.glyph == U'\u00A0') &&
                                                   shown.bg == kAnsiBackground[backgroundOf(model.attr)]
                                             : shown.glyph == cp437::toCodePoint(model.glyph) &&
                                                   shown.fg == kAnsiForeground[foregroundOf(model.attr)] &&
                                                   shown.bg == kAnsiBackground[backgroundOf(model.attr)] &&
                                                   shown.blink == blinks(model.attr);
      if (!same) {
        return "row " + std::to_string(r) + " col " + std::to_string(c) + ": glyph " + std::to_string(model.glyph) +
               " attr " + std::to_string(model.attr) + " shown as U+" + std::to_string(int(shown.glyph)) + " " +
               shown.fg + " on " + shown.bg + (shown.blink ? " blinking" : "");
      }
    }
  }
  return "";
}

TEST(Renderer, EveryGlyphArrivesAsItsPcGlyph) {
  Screen screen;
  for (int glyph = 0; glyph < 256; ++glyph) {
    // Lays the glyphs out 80 to a row, so glyph g is at row 1 + g / 80, column 1 + g % 80. 0xB0 is
    // 176, which puts it at row 3, column 17. The expressions further down repeat this sum.
    screen.moveTo(1 + glyph / 80, 1 + glyph % 80);
    screen.put(std::string(1, static_cast<char>(glyph)));
  }
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.enter() + renderer.update(screen));
  for (int glyph = 0; glyph < 256; ++glyph) {
    EXPECT_EQ(vt.at(1 + glyph / 80, 1 + glyph % 80).glyph, cp437::toCodePoint(static_cast<std::uint8_t>(glyph)))
        << "glyph " << glyph;
  }
  // A few read against their pictures, not the table.
  EXPECT_EQ(vt.text(1, 1, 4), U" ☺☻♥");
  EXPECT_EQ(vt.text(1, 8, 6), U"•◘○◙♂♀");
  EXPECT_EQ(vt.text(1, 14, 1), U"♪");
  EXPECT_EQ(vt.text(2, 127 - 80 + 1, 1), U"⌂");
  EXPECT_EQ(vt.text(3, 0xB0 - 160 + 1, 4), U"░▒▓│");
  EXPECT_EQ(vt.text(3, 0xDB - 160 + 1, 5), U"█▄▌▐▀");
  EXPECT_EQ(vt.text(4, 0xFF - 240 + 1, 1), U"\u00A0");
  // Autowrap was switched off by enter(). With it on, writing the last cell of the screen could
  // scroll the picture.
  EXPECT_FALSE(vt.autowrap);
}

TEST(Renderer, ColoursGoOutWithTheRedBlueSwapAndBlinkAsSgr5) {
  Screen screen;
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      screen.setColor(fg, bg);
      screen.moveTo(1 + bg, 1 + fg);
      screen.put("x");
    }
  }
  // Adding 16 to a foreground asks for blink, so this is blinking yellow on blue: 93 and 44 with
  // SGR 5.
  screen.setColor(16 + 14, 1);
  screen.moveTo(10, 1);
  screen.put("b");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const VtReader::Cell& cell = vt.at(1 + bg, 1 + fg);
      EXPECT_EQ(cell.fg, kAnsiForeground[fg]) << "fg " << fg << " bg " << bg;
      EXPECT_EQ(cell.bg, kAnsiBackground[bg]) << "fg " << fg << " bg " << bg;
      EXPECT_FALSE(cell.blink);
    }
  }
  EXPECT_EQ(vt.at(10, 1).fg, "93");
  EXPECT_EQ(vt.at(10, 1).bg, "44");
  EXPECT_TRUE(vt.at(10, 1).blink);
  EXPECT_EQ(vt.at(10, 2).bg, "40");  // the blank after it shows its background, 0
}

TEST(Renderer, AttributesAreSentOnlyWhereTheyChange) {
  Screen screen;
  screen.setColor(7, 0);
  screen.clear();
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.sgrCount, 2);  // the reset before the clear, then 7 on 0 for all 2000 cells
  screen.setColor(14, 1);
  screen.moveTo(3, 1);
  screen.put("ABCDEFGH");
  screen.setForeground(16 + 14);
  screen.put("IJ");
  const std::string bytes = renderer.update(screen);
  // Set back before feeding, so that only the second update's sequences are counted: one for
  // yellow on blue and one for the blink.
  vt.sgrCount = 0;
  vt.feed(bytes);
  EXPECT_EQ(vt.sgrCount, 2) << bytes;
  // Only the blink goes on for the last two: neither colour is sent again.
  EXPECT_NE(bytes.find("\x1b[5mI"), std::string::npos) << bytes;
}

TEST(Renderer, AnUpdateAfterASmallChangeWritesOnlyTheChangedCells) {
  Screen screen = screenWithText(5, 10, 15, 1, "HELLO THERE");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  // All 25 x 80 cells are drawn the first time, since nothing is known yet of what the terminal
  // shows.
  EXPECT_EQ(vt.printed, 2000);
  EXPECT_EQ(renderer.update(screen), "");  // nothing new, nothing sent

  screen.moveTo(5, 10);
  screen.put("J");
  // Column 80 is a case of its own: the cursor stays in the last column after the glyph instead of
  // moving past it.
  screen.moveTo(20, 80);
  screen.put("Z");
  vt.printed = 0;
  const std::string bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_EQ(vt.printed, 2) << bytes;
  EXPECT_EQ(vt.text(5, 10, 11), U"JELLO THERE");
  EXPECT_EQ(vt.at(20, 80).glyph, U'Z');
  EXPECT_EQ(vt.clears, 1);  // no second clear
}

TEST(Renderer, TheFirstUpdateAfterAClearBlanksBeyondTheModel) {
  Screen screen;
  Renderer renderer;
  renderer.setSize(30, 100);
  VtReader vt(30, 100);
  vt.feed(renderer.update(screen));
  // The first update has already blanked the outside. Spoiling it now shows that a later clear of
  // the model blanks it again.
  vt.fill(U'#');  // whatever another program left there
  screen.setColor(7, 1);
  screen.clear();
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.text(1, 81, 20), std::u32string(20, U' '));
  EXPECT_EQ(vt.text(28, 1, 100), std::u32string(100, U' '));
  EXPECT_EQ(vt.at(28, 1).bg, "default");  // blanked outside the model in the terminal's colours
  EXPECT_EQ(vt.at(25, 80).bg, "44");      // the model's own cells in theirs
}

TEST(Renderer, ATerminalOf24RowsShowsRows1To24) {
  Screen screen = screenWithText(24, 1, 7, 0, "ROW24");
  // Row 25 has no place on this terminal. Its text must be dropped, and the cursor, which is left
  // on it, must be held at row 24.
  screen.moveTo(25, 1);
  screen.put("ROW25");
  screen.setCursorVisible(true);
  Renderer renderer;
  renderer.setSize(24, 80);
  VtReader vt(24, 80);  // fails on any cursor placed on a 25th row
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.text(24, 1, 5), U"ROW24");
  EXPECT_EQ(vt.printed, 24 * 80);
  EXPECT_EQ(vt.row, 24);  // the cursor of row 25 stays on the terminal
  EXPECT_FALSE(renderer.tooSmall());
}

TEST(Renderer, ASmallTerminalShowsANoticeUntilItIsLargeEnough) {
  Screen screen = screenWithText(1, 1, 7, 0, "PICTURE");
  Renderer renderer;
  renderer.setSize(20, 60);
  VtReader small(20, 60);
  small.feed(renderer.update(screen));
  // The size reads columns first, 60x20, although setSize and VtReader take rows first.
  EXPECT_EQ(small.text(1, 1, 53), U"Please make this window at least 80x24 (it is 60x20).");
  EXPECT_FALSE(small.cursorVisible);
  screen.moveTo(2, 1);
  screen.put("MORE");
  // The notice depends on the size alone, so changes to the model send nothing. They aren't lost:
  // "MORE" appears once the window is large enough.
  EXPECT_EQ(renderer.update(screen), "");  // the notice stays while the model changes

  renderer.setSize(23, 80);  // still too small: the notice anew, with the new size
  VtReader still(23, 80);
  still.feed(renderer.update(screen));
  EXPECT_EQ(still.text(1, 1, 53), U"Please make this window at least 80x24 (it is 80x23).");

  renderer.setSize(25, 80);
  VtReader large(25, 80);
  // Stands for the notice and anything else on the terminal. All 2000 cells have to be written, as
  // the picture can't be assumed to be there after the notice.
  large.fill(U'#');
  large.feed(renderer.update(screen));
  EXPECT_EQ(large.text(1, 1, 7), U"PICTURE");
  EXPECT_EQ(large.text(2, 1, 4), U"MORE");
  EXPECT_EQ(large.printed, 2000);
}

TEST(Renderer, TheNoticeIsCutToANarrowWindow) {
  // Cut to the 20 columns given. At 79 columns the 53 characters fit and nothing is cut.
  EXPECT_EQ(Renderer::smallNotice(10, 20), "Please make this win");
  EXPECT_EQ(Renderer::smallNotice(10, 79).size(), 53u);
}

TEST(Renderer, TheCursorIsShownAndPlacedWhereTheModelSays) {
  Screen screen;
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  EXPECT_FALSE(vt.cursorVisible);  // hidden from the start of the run

  screen.setCursorVisible(true);
  screen.moveTo(12, 34);
  vt.feed(renderer.update(screen));
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_EQ(vt.row, 12);
  EXPECT_EQ(vt.col, 34);

  // Hidden while glyphs are drawn, shown again at the end.
  screen.put("abc");
  const std::string bytes = renderer.update(screen);
  // A result of 0 from rfind with start 0 means the text begins with this sequence. The cursor has
  // to be hidden before the first glyph, not just at some point.
  EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u) << bytes;
  vt.feed(bytes);
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_EQ(vt.col, 37);

  // A pending wrap shows the cursor at column 1 of row 25.
  screen.moveTo(25, 79);
  // "yz" fills columns 79 and 80, so the next glyph would go to a new row. The model holds that
  // wrap back, and the cursor is shown at column 1 without the picture scrolling.
  screen.put("yz");
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.row, 25);
  EXPECT_EQ(vt.col, 1);

  screen.setCursorVisible(false);
  vt.feed(renderer.update(screen));
  EXPECT_FALSE(vt.cursorVisible);

  // The line editor's own showing counts too.
  screen.setEditorCursor(true);
  vt.feed(renderer.update(screen));
  EXPECT_TRUE(vt.cursorVisible);
}

TEST(Renderer, LeavingHandsTheTerminalBack) {
  Screen screen = screenWithText(7, 1, 12, 1, "LAST WORDS");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.enter() + renderer.update(screen));
  EXPECT_FALSE(vt.autowrap);
  // The screen is passed so that the cursor can be placed where the model has it: row 7, column
  // 11, just after the ten characters of the text. The shell's prompt then follows the picture.
  vt.feed(renderer.leave(&screen));
  EXPECT_TRUE(vt.autowrap);
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_EQ(vt.row, 7);
  EXPECT_EQ(vt.col, 11);
  EXPECT_EQ(vt.text(7, 1, 10), U"LAST WORDS");  // the picture stays
  // Default colours for whatever the shell prints next.
  EXPECT_EQ(renderer.leave(nullptr).rfind("\x1b[0m", 0), 0u);
  // After leaving, what the terminal shows is unknown: everything is drawn again.
  vt.printed = 0;
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.printed, 2000);
}

TEST(Renderer, LeavingASmallTerminalKeepsTheCursorOnIt) {
  Screen screen;
  screen.moveTo(25, 80);
  Renderer renderer;
  renderer.setSize(10, 40);
  VtReader vt(10, 40);
  vt.feed(renderer.update(screen) + renderer.leave(&screen));
  // The model's cursor at 25, 80 is held to the last row and column that exist. VtReader would
  // also fail if it were placed beyond them.
  EXPECT_EQ(vt.row, 10);
  EXPECT_EQ(vt.col, 40);
}

TEST(Renderer, IndexedColoursAreTheNearestOfThe256) {
  // Worked out by hand from the 6x6x6 cube (0, 95, 135, 175, 215, 255) and
  // the grey ramp (8 + 10 i).
  const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int color = 0; color < 16; ++color) {
    // Brown is 170, 85, 0, nearest to the cube's 175, 95, 0. Those are steps 3, 1 and 0, so the
    // index is 16 + 36 * 3 + 6 * 1 = 130. Dark grey, 85 in each channel, is 10 away from the
    // cube's 95 but only 3 from the ramp's 88, which gives 232 + 8 = 240.
    EXPECT_EQ(nearestIndexed(pcColor(color)), expected[color]) << "colour " << color;
  }
  // Brown is #AF5F00 there, not a yellow; dark grey a grey, not black.
  EXPECT_EQ(sgrColor(6, ColorPlane::Foreground, ColorDepth::Indexed256), "38;5;130");
  EXPECT_EQ(sgrColor(8, ColorPlane::Foreground, ColorDepth::Indexed256), "38;5;240");
  EXPECT_EQ(sgrColor(6, ColorPlane::Background, ColorDepth::Indexed256), "48;5;130");
}

TEST(Renderer, TrueColoursAreThePcPalette) {
  const char* const expected[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                    "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                    "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
  Screen screen;
  for (int fg = 0; fg < 16; ++fg) {
    // The background runs through 0 to 7 twice, so each of the eight is seen under two
    // foregrounds.
    screen.setColor(fg, fg % 8);
    screen.moveTo(1, 1 + fg);
    screen.put("x");
  }
  Renderer renderer(DisplayProfile{ColorDepth::TrueColor, GlyphEncoding::Utf8});
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  for (int fg = 0; fg < 16; ++fg) {
    EXPECT_EQ(vt.at(1, 1 + fg).fg, expected[fg]) << "colour " << fg;
    EXPECT_EQ(vt.at(1, 1 + fg).bg, expected[fg % 8]) << "background " << fg % 8;
  }
}

TEST(Renderer, Cp437TerminalsGetBytesWithPrintableStandInsForControlCodes) {
  // A line of box, block and shade glyphs and a typed Ctrl+A echoed by the
  // line editor.
  Screen screen = screenWithText(3, 1, 7, 0, cp437::fromUtf8("╔═╗║█▓▒░▄▀"));
  screen.put("\x01");
  Renderer renderer(DisplayProfile{ColorDepth::Ansi16, GlyphEncoding::Cp437});
  const std::string bytes = renderer.update(screen);
  EXPECT_NE(bytes.find("\xC9\xCD\xBB\xBA\xDB\xB2\xB1\xB0\xDC\xDF"
                       "o"),
            std::string::npos);
  // The bytes are checked directly because VtReader expects UTF-8. Escape is the one control byte
  // allowed, and it has to come from the renderer's own sequences.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    EXPECT_TRUE(b >= 0x20 ? b != 0x7F : b == 0x1B) << "control byte " << int(b) << " at " << i;
  }
}

TEST(Renderer, EveryControlGlyphHasAPrintableStandIn) {
  const std::string expected =
      std::string(" oo\xFE\xFE\xFE\xFE\xF9\xDBo\xDB\xFE\xFE\xFE\xFE*") + "><\xB3!\xFE\xFE\xDC\xB3" + "^v><\xC0\xC4^v";
  for (int glyph = 0; glyph < 0x20; ++glyph) {
    EXPECT_EQ(glyphBytes(static_cast<std::uint8_t>(glyph), GlyphEncoding::Cp437),
              std::string(1, expected[static_cast<std::size_t>(glyph)]))
        << "glyph " << glyph;
  }
  EXPECT_EQ(glyphBytes(0x7F, GlyphEncoding::Cp437), "^");
  for (int glyph = 0x20; glyph < 0x100; ++glyph) {
    if (glyph == 0x7F) continue;
    EXPECT_EQ(glyphBytes(static_cast<std::uint8_t>(glyph), GlyphEncoding::Cp437),
              std::string(1, static_cast<char>(glyph)));
  }
}

TEST(Renderer, ACellIsRepaintedExactlyWhenItsLookChanges) {
  // In the attribute byte the low four bits are the foreground, the next three the background and
  // the top one the blink. 0x17 is light grey on blue, 0x1E yellow on blue, and 0x97 is 0x17
  // blinking. A block counts as a glyph, so its background matters even though it fills the cell.
  const struct {
    const char* name;
    Cell before, after;
    bool repainted;
  } cases[] = {
      {"a blank's foreground", {0x20, 0x17}, {0x20, 0x1E}, false},
      {"a blank's blink", {0x20, 0x17}, {0x20, 0x97}, false},
      {"NUL, space and 0xFF are one blank", {0x00, 0x17}, {0xFF, 0x14}, false},
      {"a space becomes NUL", {0x20, 0x42}, {0x00, 0x47}, false},
      {"a blank's background", {0x20, 0x17}, {0x20, 0x27}, true},
      {"a NUL's background", {0x00, 0x17}, {0x00, 0x07}, true},
      {"a glyph's foreground", {'A', 0x17}, {'A', 0x1E}, true},
      {"a glyph's blink", {'A', 0x17}, {'A', 0x97}, true},
      {"a glyph's background", {'A', 0x17}, {'A', 0x27}, true},
      {"a block's background", {0xDB, 0x17}, {0xDB, 0x27}, true},
      {"a glyph for another", {'A', 0x17}, {'B', 0x17}, true},
      {"a glyph for a blank", {'A', 0x17}, {0x20, 0x17}, true},
      {"a blank for a glyph", {0xFF, 0x17}, {'A', 0x17}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.setAttribute(c.before.attr);
    screen.moveTo(10, 10);
    screen.put(std::string(1, static_cast<char>(c.before.glyph)));
    Renderer renderer;
    VtReader vt(25, 80);
    vt.feed(renderer.update(screen));
    screen.setAttribute(c.after.attr);
    screen.moveTo(10, 10);
    screen.put(std::string(1, static_cast<char>(c.after.glyph)));
    vt.printed = 0;
    vt.feed(renderer.update(screen));
    EXPECT_EQ(vt.printed, c.repainted ? 1 : 0);
    // Also checked when nothing was repainted, which proves that leaving the old cell alone was
    // right.
    EXPECT_EQ(firstDifference(vt, screen, 25), "");
  }
}

TEST(Renderer, AfterAClearInANewColourEveryCellShowsIt) {
  Screen screen = screenWithText(3, 5, 14, 0, "SOME TEXT");
  screen.setColor(7, 1);
  screen.moveTo(25, 70);
  // The trailing blanks are already blue on the terminal. They have to turn red after the clear
  // although their glyph stays the same.
  screen.put("MORE      ");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  screen.setColor(15, 4);
  screen.clear();
  vt.feed(renderer.update(screen));
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      EXPECT_EQ(vt.at(r, c).glyph, U' ') << r << "," << c;
      EXPECT_EQ(vt.at(r, c).bg, "41") << r << "," << c;
    }
  }
}

TEST(Renderer, AClearRedrawnAsBeforeWritesNothingAgain) {
  Screen screen;
  screen.setColor(14, 1);
  screen.clear();
  screen.moveTo(3, 5);
  screen.put("SOME TEXT");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  // The same screen drawn anew, and a new word on it.
  screen.setColor(14, 1);
  screen.clear();
  screen.moveTo(3, 5);
  screen.put("SOME TEXT");
  screen.moveTo(4, 5);
  screen.put("NEW");
  // The model was cleared and redrawn, but the renderer compares cells as they are at the update.
  // Only the three letters of "NEW" differ from what the terminal already shows.
  vt.printed = 0;
  const std::string bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_EQ(vt.printed, 3) << bytes;
  EXPECT_EQ(vt.clears, 1) << bytes;  // the first update's only
  EXPECT_EQ(firstDifference(vt, screen, 25), "");
}

TEST(Renderer, AClearBlanksALargerTerminalBeyondTheModelOnlyOnce) {
  Screen screen;
  screen.setColor(14, 1);
  screen.clear();
  screen.moveTo(3, 5);
  screen.put("SOME TEXT");
  Renderer renderer;
  renderer.setSize(30, 100);
  VtReader vt(30, 100);
  vt.feed(renderer.update(screen));
  vt.fillOutside(U'#');
  screen.setColor(14, 1);
  screen.clear();
  screen.moveTo(3, 5);
  screen.put("SOME TEXT");
  const std::string bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_EQ(vt.clears, 1) << bytes;  // blanked without clearing the picture
  for (int r = 1; r <= 30; ++r) {
    // Beside the model the outside begins at column 81, which leaves 20 columns. Below row 25 it
    // is the whole row.
    const int from = r <= 25 ? 81 : 1;
    EXPECT_EQ(vt.text(r, from, 100 - from + 1), std::u32string(static_cast<std::size_t>(100 - from + 1), U' '))
        << "row " << r;
    EXPECT_EQ(vt.at(r, 100).bg, "default") << "row " << r;
  }
  EXPECT_EQ(firstDifference(vt, screen, 25), "");

  // Later updates leave the outside alone.
  vt.fillOutside(U'#');
  // There is no clear before this update, so the '#' cells beyond the model have to survive it.
  screen.moveTo(4, 5);
  screen.put("X");
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.at(1, 81).glyph, U'#');
  EXPECT_EQ(vt.at(30, 1).glyph, U'#');
  EXPECT_EQ(firstDifference(vt, screen, 25), "");
}

TEST(Renderer, AShortGapInTheSameColourIsWrittenThroughALongOneMovedOver) {
  Screen screen = screenWithText(5, 10, 15, 1, "HELLO THERE, HELLO");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  // Changes columns 10, 12 and 27. The unchanged E at 11 costs one byte to write again, less than
  // a move, so "JEX" goes out in one piece. The 14 cells from 13 to 26 cost more than a move and
  // are skipped.
  screen.moveTo(5, 10);
  screen.put("J");
  screen.moveTo(5, 12);
  screen.put("X");
  screen.moveTo(5, 27);
  screen.put("Y");
  const std::string bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_NE(bytes.find("JEX"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("XLO"), std::string::npos) << bytes;  // a move is shorter than 14 cells
  EXPECT_EQ(vt.text(5, 10, 18), U"JEXLO THERE, HELLY");
  EXPECT_EQ(firstDifference(vt, screen, 25), "");

  // A gap in another colour is not written in this one.
  screen.setColor(14, 1);
  // K and Z are yellow, while the E between them is still white. Writing through the gap would
  // turn the E yellow, so it has to be stepped over.
  screen.moveTo(5, 10);
  screen.put("K");
  screen.moveTo(5, 12);
  screen.put("Z");
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.at(5, 11).fg, "97");
  EXPECT_EQ(firstDifference(vt, screen, 25), "");
}

TEST(Renderer, AKeysEchoAtTheCursorLeavesTheCursorShown) {
  Screen screen = screenWithText(5, 1, 7, 0, "> ");
  screen.setCursorVisible(true);
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  screen.echo('a');
  // Forgets the earlier places, so that only those of the coming update are compared.
  vt.seenAt.clear();
  std::string bytes = renderer.update(screen);
  vt.feed(bytes);
  // One byte and nothing else: the glyph lands at the cursor and pushes it to where the model
  // wants it, from column 3 to 4. No hiding or moving is needed.
  EXPECT_EQ(bytes, "a");
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_EQ(vt.seenAt, (std::vector<std::pair<int, int>>{{5, 4}}));

  // An erase moves back: hidden meanwhile.
  screen.stepBack();
  screen.put(" ");
  screen.stepBack();
  vt.seenAt.clear();
  bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_EQ(vt.seenAt, (std::vector<std::pair<int, int>>{{5, 3}})) << bytes;

  // Hidden meanwhile too: a glyph away from the cursor, two at it, one at it
  // with the cursor going elsewhere.
  const std::function<void()> changes[] = {
      [&] {
        screen.moveTo(9, 9);
        screen.put("Q");
        screen.moveTo(5, 3);
      },
      [&] {
        screen.echo('b');
        screen.echo('c');
      },
      [&] {
        screen.echo('d');
        screen.moveTo(5, 20);
      },
      // What the editor's echo looks like, put by anyone else.
      [&] {
        screen.moveTo(5, 3);
        // Brings the terminal's cursor to the right place first, so that the only change left is
        // the put itself. Without this the move would be enough to explain the hiding.
        vt.feed(renderer.update(screen));
        screen.put("e");
      },
  };
  // The changes build on each other's picture and cursor, so their order matters.
  for (const auto& change : changes) {
    change();
    // Comes after change(), because the last of the changes feeds an update of its own.
    vt.seenAt.clear();
    bytes = renderer.update(screen);
    vt.feed(bytes);
    EXPECT_EQ(vt.seenAt, (std::vector<std::pair<int, int>>{{screen.row(), screen.col()}})) << bytes;
    EXPECT_EQ(firstDifference(vt, screen, 25), "");
  }
}

// A table of terminals, each taking the same seeded run of changes: the
// terminal as read must look as the model after every update, and the
// cursor must only ever be seen where the model has it.
TEST(Renderer, EveryUpdateOfARunOfChangesShowsTheModel) {
  const struct { int rows, cols; } sizes[] = {{25, 80}, {24, 80}, {30, 100}};
  const struct {
    const char* name;
    bool backColorErase;
    BlinkBy blink;
  } profiles[] = {
      {"erasing to the default colours", false, BlinkBy::Terminal},
      {"erasing in the colour set", true, BlinkBy::Terminal},
      {"blinking by the program", false, BlinkBy::Program},
      {"blinking by the program, erasing in the colour set", true, BlinkBy::Program},
  };
  // Three blanks, two letters, a block, a control glyph and a line. With so few, a cell is often
  // written over with something that looks the same, which is where skipping a cell could go
  // wrong.
  const std::uint8_t glyphs[] = {0x00, 0x20, 0xFF, 'A', 'B', 0xDB, 0x01, 0xC4};
  for (const auto& profile : profiles)
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::string(profile.name) + ", " + std::to_string(size.cols) + "x" + std::to_string(size.rows));
    // A fixed seed, set anew for each combination, so that a failing frame can be run again.
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Screen screen;
    DisplayProfile display;
    display.backColorErase = profile.backColorErase;
    display.blink = profile.blink;
    Renderer renderer(display);
    renderer.setSize(size.rows, size.cols);
    VtReader vt(size.rows, size.cols);
    // Must agree with the profile given to the renderer, which relies on how the terminal colours
    // what it erases.
    vt.backColorErase = profile.backColorErase;
    const bool programBlinks = profile.blink == BlinkBy::Program;
    const int shownRows = size.rows < 25 ? size.rows : 25;
    for (int frame = 0; frame < 300; ++frame) {
      // The blink's half-cycles turn over between some of the updates.
      if (programBlinks && pick(3) == 0) renderer.setBlinkShown(!renderer.blinkShown());
      bool cleared = false;
      // Makes one to four changes before the update. In two cases out of three the attribute is
      // light grey on black or blue, with or without blink; otherwise it can be any byte.
      for (int change = pick(4); change >= 0; --change) {
        // Mostly few colours, so that cells often look the same.
        screen.setAttribute(
            static_cast<std::uint8_t>(pick(3) == 0 ? random() : (pick(2) << 4) | 0x07 | (pick(2) << 7)));
        // Out of ten, one clears, one shows or hides the cursor, two echo a glyph and six write a
        // text of 1 to 12 glyphs. The text can start anywhere, so it may reach the end of a row or
        // of the screen.
        switch (pick(10)) {
          case 0:
            screen.clear();
            cleared = true;
            break;
          case 1:
            screen.setCursorVisible(pick(2) == 0);
            break;
          case 2:
          case 3: {  // an echo at the cursor
            screen.echo(glyphs[pick(8)]);
            break;
          }
          default: {
            screen.moveTo(1 + pick(25), 1 + pick(80));
            std::string text;
            for (int n = 1 + pick(12); n > 0; --n) text += static_cast<char>(glyphs[pick(8)]);
            screen.put(text);
          }
        }
      }
      // Spoils the outside only after a clear, since that is when the renderer has to blank it.
      // Without a clear it would rightly leave the '#' cells alone.
      if (cleared) vt.fillOutside(U'#');
      vt.seenAt.clear();
      const std::string bytes = renderer.update(screen);
      vt.feed(bytes);
      // An ASSERT, because after one wrong cell the later frames would only repeat the same fault.
      ASSERT_EQ(firstDifference(vt, screen, shownRows,
                                programBlinks ? std::optional<bool>(renderer.blinkShown()) : std::nullopt),
                "")
          << "frame " << frame;
      ASSERT_FALSE(programBlinks && vt.sawBlink) << "frame " << frame;
      ASSERT_EQ(vt.cursorVisible, screen.cursorShown()) << "frame " << frame;
      // Where the cursor should appear: the row is held to the last one shown, and the column is
      // visibleCol(), which allows for a pending wrap.
      const std::pair<int, int> cursor{std::min(screen.row(), shownRows), screen.visibleCol()};
      for (const auto& seen : vt.seenAt) ASSERT_EQ(seen, cursor) << "frame " << frame << ": " << bytes;
      if (screen.cursorShown()) {
        ASSERT_EQ(std::make_pair(vt.row, vt.col), cursor) << "frame " << frame;
      }
      if (cleared && size.cols > 80) {  // blanked beyond the model after a clear
        ASSERT_EQ(vt.text(1, 81, size.cols - 80), std::u32string(size.cols - 80, U' ')) << "frame " << frame;
        ASSERT_EQ(vt.text(size.rows, 1, size.cols), std::u32string(size.cols, U' ')) << "frame " << frame;
      }
    }
  }
}

// Texts in black, a blue row end and a blue row: what a clear leaves.
Screen clearedPicture() {
  Screen screen;
  screen.setColor(7, 0);
  screen.clear();
  screen.moveTo(3, 5);
  screen.put("SOME TEXT");
  screen.setColor(14, 1);
  screen.moveTo(5, 41);
  // "BLUE" takes columns 41 to 44 and the 36 blanks the rest, up to column 80. Row 7 is blue from
  // end to end. These are the two row ends that an erase can paint.
  screen.put("BLUE" + std::string(36, ' '));
  screen.moveTo(7, 1);
  screen.put(std::string(80, ' '));
  return screen;
}

TEST(Renderer, ATerminalErasingInTheColourSetIsClearedInBlackAndTheBlanksLeftAlone) {
  const struct { int rows, cols; } sizes[] = {{25, 80}, {30, 100}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    const Screen screen = clearedPicture();
    std::string bytes[2];
    // Draws the same picture on both kinds of terminal and keeps the bytes, indexed by the flag,
    // to compare their lengths below.
    for (const bool backColorErase : {false, true}) {
      DisplayProfile profile;
      profile.backColorErase = backColorErase;
      Renderer renderer(profile);
      renderer.setSize(size.rows, size.cols);
      VtReader vt(size.rows, size.cols);
      vt.backColorErase = backColorErase;
      // With the terminal full of '#', a blank that was assumed but not sent would show.
      vt.fill(U'#');
      bytes[backColorErase] = renderer.update(screen);
      vt.feed(bytes[backColorErase]);
      EXPECT_EQ(firstDifference(vt, screen, 25), "") << backColorErase;
      if (size.cols > 80) {  // beyond the model the terminal keeps its own colours
        EXPECT_EQ(vt.at(size.rows, size.cols).bg, "default") << backColorErase;
        EXPECT_EQ(vt.at(1, size.cols).bg, "default") << backColorErase;
      }
      if (!backColorErase) {
        // An erase here leaves the terminal's default background, which need not be the PC's
        // black, so each blank has to be printed in its colour.
        EXPECT_EQ(vt.printed, 2000);
        EXPECT_EQ(vt.lineErases, 0);
        continue;
      }
      // Black has to be set before the clear, which then paints the blank black cells in one go.
      // In the other order they would take whatever colour was set before.
      EXPECT_NE(bytes[1].find("40m\x1b[H\x1b[2J"), std::string::npos) << bytes[1];
      if (size.cols == 80) {
        // Only the glyphs are drawn; the blue blanks go by erasing the row ends.
        EXPECT_EQ(vt.printed, 13) << bytes[1];
        EXPECT_EQ(vt.lineErases, 2) << bytes[1];
      } else {
        // An erase to the row end would colour the terminal beyond the model.
        EXPECT_EQ(vt.printed, 13 + 36 + 80) << bytes[1];
      }
    }
    // The saving has to be large: less than a quarter of the bytes, on the wider terminal as well.
    EXPECT_LT(bytes[1].size() * 4, bytes[0].size());
  }
}

TEST(Renderer, ARowEndIsErasedOnlyWhereThatIsShorter) {
  const struct {
    const char* name;
    int from;      // the blue blanks written over a blank black row from here
    std::string text;
    bool erased;
  } cases[] = {
      {"three blanks", 78, "   ", false},
      {"four blanks", 77, "    ", true},
      {"a long row end", 20, std::string(61, ' '), true},
      {"blanks then a glyph", 20, std::string(60, ' ') + "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayProfile profile;
    profile.backColorErase = true;
    Renderer renderer(profile);
    Screen screen;
    screen.setColor(7, 0);
    screen.clear();
    VtReader vt(25, 80);
    vt.feed(renderer.update(screen));
    screen.setColor(7, 1);
    screen.moveTo(9, c.from);
    screen.put(c.text);
    // Leaves out any erases of the first update, which drew the black screen.
    vt.lineErases = 0;
    vt.feed(renderer.update(screen));
    EXPECT_EQ(vt.lineErases, c.erased ? 1 : 0);
    EXPECT_EQ(firstDifference(vt, screen, 25), "");
  }
}

Screen promptWithBlinkingDots() {
  Screen screen;
  screen.setColor(2, 0);
  screen.clear();
  screen.moveTo(20, 33);
  screen.put("hIt eNTeR oR dIe");
  // 26 is bright green, 10, with 16 added for blink. The dots replace the blanks between the
  // words, at columns 36, 42 and 45, and the words themselves don't blink.
  screen.setForeground(26);
  for (int col : {36, 42, 45}) {
    screen.moveTo(20, col);
    screen.put("\xFA");
  }
  return screen;
}

TEST(Renderer, WhereTheProgramBlinksEachHalfCycleRedrawsOnlyTheBlinkingCells) {
  DisplayProfile profile;
  profile.blink = BlinkBy::Program;
  Renderer renderer(profile);
  Screen screen = promptWithBlinkingDots();
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  EXPECT_TRUE(renderer.showsBlinking());
  EXPECT_EQ(vt.text(20, 33, 16), U"hIt·eNTeR·oR·dIe");
  EXPECT_EQ(vt.at(20, 36).fg, "92");
  // The renderer starts in the shown half, so hiding comes first and each step is a real change.
  // Setting the same half twice would send nothing.
  for (const bool shown : {false, true, false}) {
    renderer.setBlinkShown(shown);
    vt.printed = 0;
    const std::string bytes = renderer.update(screen);
    vt.feed(bytes);
    // Three dots, three cells: the words between them are not sent again.
    EXPECT_EQ(vt.printed, 3) << bytes;
    EXPECT_LT(bytes.size(), 40u) << bytes;
    EXPECT_EQ(vt.text(20, 33, 16), shown ? U"hIt·eNTeR·oR·dIe" : U"hIt eNTeR oR dIe");
    EXPECT_EQ(firstDifference(vt, screen, 25, shown), "");
  }
  EXPECT_FALSE(vt.sawBlink);
  EXPECT_EQ(renderer.update(screen), "");  // the same half-cycle again: nothing

  // The prompt erased: nothing blinks any more, though blanks carry the bit.
  screen.setColor(16, 0);
  screen.moveTo(20, 33);
  screen.put("                ");
  vt.feed(renderer.update(screen));
  EXPECT_FALSE(renderer.showsBlinking());
}

TEST(Renderer, OnlyABlinkingGlyphOnTheTerminalKeepsTheProgramsBlinkGoing) {
  const struct {
    const char* name;
    BlinkBy blink;
    int rows;
    bool blinking;
  } cases[] = {
      {"the program blinks", BlinkBy::Program, 25, true},
      {"the terminal blinks", BlinkBy::Terminal, 25, false},
      {"the dots' row is not shown", BlinkBy::Program, 19, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayProfile profile;
    profile.blink = c.blink;
    Renderer renderer(profile);
    // With 19 rows the window is under the minimum, so the notice is up and the dots on row 20
    // can't be seen. There is then nothing for the program to keep redrawing.
    renderer.setSize(c.rows, 80);
    VtReader vt(c.rows, 80);
    vt.feed(renderer.update(promptWithBlinkingDots()));
    EXPECT_EQ(renderer.showsBlinking(), c.blinking);
    // SGR 5 goes out only when the terminal does the blinking and the dots are on it. In the other
    // two cases it must not appear.
    EXPECT_EQ(vt.sawBlink, c.blink == BlinkBy::Terminal && c.rows >= 20);
  }
}

}  // namespace
