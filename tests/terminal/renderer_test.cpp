#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "support/vt_screen.h"

namespace {

// The take-over and the first frame, in that order (one expression with
// `+` would leave the order to the compiler).
std::string entered(Renderer& renderer, const Screen& screen) {
  std::string bytes = renderer.enter();
  return bytes + renderer.update(screen);
}

// The last update, then the hand-back.
std::string updatedAndLeft(Renderer& renderer, const Screen& screen) {
  std::string bytes = renderer.update(screen);
  return bytes + renderer.leave(&screen);
}

// The shared terminal reader, strict: whatever it does not know fails the
// test, and each update is to end between sequences.
class VtReader : public VtScreen {
 public:
  VtReader(int rows, int cols) : VtScreen(rows, cols) {
    onProblem([](const std::string& what) { ADD_FAILURE() << what; });
    recordCursor(&seenAt);
  }
  VtReader(const VtReader&) = delete;
  VtReader& operator=(const VtReader&) = delete;

  void feed(std::string_view bytes) {
    VtScreen::feed(bytes);
    EXPECT_FALSE(midSequence()) << "unfinished sequence";
  }

  // Where the cursor was seen since the last reset: each place it took while
  // visible.
  std::vector<std::pair<int, int>> seenAt;
};

// The colour codes a 16-colour terminal must get: the PC counts blue, green,
// red; ANSI red, green, blue.
const char* const kAnsiForeground[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                         "90", "94", "92", "96", "91", "95", "93", "97"};
const char* const kAnsiBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

Screen screenWithText(int row, int col, int fg, int bg, std::string_view text) {
  Screen screen;
  screen.setColor(fg, bg);
  screen.moveTo(row, col);
  screen.put(text);
  return screen;
}

bool isBlank(std::uint8_t glyph) { return glyph == 0x00 || glyph == 0x20 || glyph == 0xFF; }

// Where the terminal as read does not look as the model (a blank by its
// background alone), or "" where it does, in any colour depth: the colours
// as the reader takes them back to the PC's, none left to the terminal's
// own default. Where the program blinks (`programBlink` set), a blinking
// cell is to show its glyph without SGR 5 in the shown half of the cycle, a
// blank in the other.
std::string firstDifference(const VtReader& vt, const Screen& screen, int rows,
                            std::optional<bool> programBlink = std::nullopt) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= 80; ++c) {
      Cell model = screen.at(r, c);
      if (programBlink && blinks(model.attr)) {
        model.attr = static_cast<std::uint8_t>(model.attr & 0x7F);
        if (!*programBlink) model.glyph = ' ';
      }
      const VtCell& shown = vt.shown(r, c);
      const bool coloured = shown.bg.kind != VtColor::Kind::Default &&
                            (isBlank(model.glyph) || shown.fg.kind != VtColor::Kind::Default);
      if (!coloured || visibleCell(vt.at(r, c)) != visibleCell(model)) {
        return "row " + std::to_string(r) + " col " + std::to_string(c) + ": glyph " + std::to_string(model.glyph) +
               " attr " + std::to_string(model.attr) + " shown as U+" + std::to_string(int(shown.glyph)) + " " +
               shown.fg.name() + " on " + shown.bg.name() + (shown.blink ? " blinking" : "");
      }
    }
  }
  return "";
}

const ColorDepth kDepths[] = {ColorDepth::Ansi16, ColorDepth::Indexed256, ColorDepth::TrueColor};
const char* depthName(ColorDepth depth) {
  return depth == ColorDepth::Ansi16 ? "16 colours" : depth == ColorDepth::Indexed256 ? "256 colours" : "24-bit";
}

TEST(Renderer, EveryGlyphArrivesAsItsPcGlyph) {
  Screen screen;
  for (int glyph = 0; glyph < 256; ++glyph) {
    screen.moveTo(1 + glyph / 80, 1 + glyph % 80);
    screen.put(std::string(1, static_cast<char>(glyph)));
  }
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(entered(renderer, screen));
  for (int glyph = 0; glyph < 256; ++glyph) {
    EXPECT_EQ(vt.shown(1 + glyph / 80, 1 + glyph % 80).glyph, cp437::toCodePoint(static_cast<std::uint8_t>(glyph)))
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
  EXPECT_FALSE(vt.autowrap());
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
  screen.setColor(16 + 14, 1);
  screen.moveTo(10, 1);
  screen.put("b");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const VtCell& cell = vt.shown(1 + bg, 1 + fg);
      EXPECT_EQ(cell.fg.name(), kAnsiForeground[fg]) << "fg " << fg << " bg " << bg;
      EXPECT_EQ(cell.bg.name(), kAnsiBackground[bg]) << "fg " << fg << " bg " << bg;
      EXPECT_FALSE(cell.blink);
    }
  }
  EXPECT_EQ(vt.shown(10, 1).fg.name(), "93");
  EXPECT_EQ(vt.shown(10, 1).bg.name(), "44");
  EXPECT_TRUE(vt.shown(10, 1).blink);
  EXPECT_EQ(vt.shown(10, 2).bg.name(), "40");  // the blank after it shows its background, 0
}

TEST(Renderer, AttributesAreSentOnlyWhereTheyChange) {
  Screen screen;
  screen.setColor(7, 0);
  screen.clear();
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.counts.sgr, 2);  // the reset before the clear, then 7 on 0 for all 2000 cells
  screen.setColor(14, 1);
  screen.moveTo(3, 1);
  screen.put("ABCDEFGH");
  screen.setForeground(16 + 14);
  screen.put("IJ");
  const std::string bytes = renderer.update(screen);
  vt.counts.sgr = 0;
  vt.feed(bytes);
  EXPECT_EQ(vt.counts.sgr, 2) << bytes;
  // Only the blink goes on for the last two: neither colour is sent again.
  EXPECT_NE(bytes.find("\x1b[5mI"), std::string::npos) << bytes;
}

// Between two cells one SGR sets what differs between their colours, and
// nothing else, in each colour depth.
TEST(Renderer, OneSgrSetsOnlyWhatChanged) {
  const struct {
    const char* name;
    std::uint8_t from, to;
    const char* sgr[3];  // 16 colours, 256, 24-bit
  } cases[] = {
      {"both colours", 0x17, 0x4E, {"\x1b[93;41m", "\x1b[38;5;227;48;5;124m", "\x1b[38;2;255;255;85;48;2;170;0;0m"}},
      {"the foreground", 0x17, 0x18, {"\x1b[90m", "\x1b[38;5;240m", "\x1b[38;2;85;85;85m"}},
      {"the background", 0x17, 0x27, {"\x1b[42m", "\x1b[48;5;34m", "\x1b[48;2;0;170;0m"}},
      {"the blink", 0x17, 0x97, {"\x1b[5m", "\x1b[5m", "\x1b[5m"}},
      {"the foreground and no blink", 0x97, 0x1F, {"\x1b[97;25m", "\x1b[38;5;231;25m", "\x1b[38;2;255;255;255;25m"}},
  };
  for (std::size_t d = 0; d < 3; ++d) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(depthName(kDepths[d])) + ": " + c.name);
      Screen screen;
      Renderer renderer(DisplayProfile{kDepths[d], GlyphEncoding::Utf8});
      VtReader vt(25, 80);
      vt.feed(renderer.update(screen));
      screen.moveTo(3, 1);
      screen.setAttribute(c.from);
      screen.put("A");
      screen.setAttribute(c.to);
      screen.put("B");
      const std::string bytes = renderer.update(screen);
      vt.feed(bytes);
      const auto a = bytes.find('A');
      ASSERT_NE(a, std::string::npos) << bytes;
      EXPECT_EQ(bytes.substr(a + 1, bytes.find('B') - a - 1), c.sgr[d]) << bytes;
      EXPECT_EQ(firstDifference(vt, screen, 25), "");
    }
  }
}

// A picture whose colours change from cell to cell (a border of shades, a
// dithered fill) is drawn colour by colour, where that is shorter: a few
// SGRs for the lot instead of one per change.
TEST(Renderer, APictureOfManyColourChangesIsDrawnColourByColour) {
  Screen screen;
  screen.setColor(7, 0);
  screen.clear();
  for (int row = 3; row <= 12; ++row) {
    for (int col = 5; col <= 76; ++col) {
      screen.setColor((row + col) % 2 == 0 ? 8 : 15, 0);
      screen.moveTo(row, col);
      screen.put("\xB1");
    }
  }
  for (const ColorDepth depth : kDepths) {
    SCOPED_TRACE(depthName(depth));
    Renderer renderer(DisplayProfile{depth, GlyphEncoding::Utf8});
    VtReader vt(25, 80);
    vt.fill(U'#');
    vt.feed(renderer.update(screen));
    EXPECT_EQ(firstDifference(vt, screen, 25), "");
    EXPECT_LE(vt.counts.sgr, 4);  // the reset, blanks, one shade, the other; not 720
  }
}

// The cursor steps from where it is where that is shorter than placing it,
// and is placed where its place is not known: after the last column, which
// terminals keep the cursor in differently.
TEST(Renderer, TheCursorStepsWhereThatIsShorter) {
  const struct {
    const char* name;
    std::pair<int, int> first, second;  // two glyphs changed, in reading order
    const char* move;                   // what goes between them
  } cases[] = {
      {"along the row", {5, 10}, {5, 17}, "\x1b[6C"},
      {"three cells on: written through", {5, 10}, {5, 14}, "   "},
      {"to the next row", {5, 10}, {6, 11}, "\x1b[B"},
      {"down and back", {15, 40}, {16, 38}, "\x1b[B\x1b[3D"},
      {"as long either way: placed", {5, 40}, {6, 38}, "\x1b[6;38H"},
      {"far away", {2, 70}, {20, 10}, "\x1b[20;10H"},
      {"after the last column", {7, 80}, {8, 79}, "\x1b[8;79H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.setColor(7, 1);
    screen.clear();
    Renderer renderer;
    VtReader vt(25, 80);
    vt.feed(renderer.update(screen));
    screen.moveTo(c.first.first, c.first.second);
    screen.put("X");
    screen.moveTo(c.second.first, c.second.second);
    screen.put("Y");
    const std::string bytes = renderer.update(screen);
    vt.feed(bytes);
    const auto x = bytes.find('X');
    ASSERT_NE(x, std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(x + 1, bytes.find('Y') - x - 1), c.move) << bytes;
    EXPECT_EQ(firstDifference(vt, screen, 25), "");
  }
}

TEST(Renderer, AnUpdateAfterASmallChangeWritesOnlyTheChangedCells) {
  Screen screen = screenWithText(5, 10, 15, 1, "HELLO THERE");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.counts.printed, 2000);
  EXPECT_EQ(renderer.update(screen), "");  // nothing new, nothing sent

  screen.moveTo(5, 10);
  screen.put("J");
  screen.moveTo(20, 80);
  screen.put("Z");
  vt.counts.printed = 0;
  const std::string bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_EQ(vt.counts.printed, 2) << bytes;
  EXPECT_EQ(vt.text(5, 10, 11), U"JELLO THERE");
  EXPECT_EQ(vt.shown(20, 80).glyph, U'Z');
  EXPECT_EQ(vt.counts.clears, 1);  // no second clear
}

TEST(Renderer, TheFirstUpdateAfterAClearBlanksBeyondTheModel) {
  Screen screen;
  Renderer renderer;
  renderer.setSize(30, 100);
  VtReader vt(30, 100);
  vt.feed(renderer.update(screen));
  vt.fill(U'#');  // whatever another program left there
  screen.setColor(7, 1);
  screen.clear();
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.text(1, 81, 20), std::u32string(20, U' '));
  EXPECT_EQ(vt.text(28, 1, 100), std::u32string(100, U' '));
  EXPECT_EQ(vt.shown(28, 1).bg.name(), "default");  // blanked outside the model in the terminal's colours
  EXPECT_EQ(vt.shown(25, 80).bg.name(), "44");      // the model's own cells in theirs
}

TEST(Renderer, ATerminalOf24RowsShowsRows1To24) {
  Screen screen = screenWithText(24, 1, 7, 0, "ROW24");
  screen.moveTo(25, 1);
  screen.put("ROW25");
  screen.setCursorVisible(true);
  Renderer renderer;
  renderer.setSize(24, 80);
  VtReader vt(24, 80);  // fails on any cursor placed on a 25th row
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.text(24, 1, 5), U"ROW24");
  EXPECT_EQ(vt.counts.printed, 24 * 80);
  EXPECT_EQ(vt.row(), 24);  // the cursor of row 25 stays on the terminal
  EXPECT_FALSE(renderer.tooSmall());
}

TEST(Renderer, ASmallTerminalShowsANoticeUntilItIsLargeEnough) {
  Screen screen = screenWithText(1, 1, 7, 0, "PICTURE");
  Renderer renderer;
  renderer.setSize(20, 60);
  VtReader small(20, 60);
  small.feed(renderer.update(screen));
  EXPECT_EQ(small.text(1, 1, 53), U"Please make this window at least 80x24 (it is 60x20).");
  EXPECT_FALSE(small.cursorVisible());
  screen.moveTo(2, 1);
  screen.put("MORE");
  EXPECT_EQ(renderer.update(screen), "");  // the notice stays while the model changes

  renderer.setSize(23, 80);  // still too small: the notice anew, with the new size
  VtReader still(23, 80);
  still.feed(renderer.update(screen));
  EXPECT_EQ(still.text(1, 1, 53), U"Please make this window at least 80x24 (it is 80x23).");

  renderer.setSize(25, 80);
  VtReader large(25, 80);
  large.fill(U'#');
  large.feed(renderer.update(screen));
  EXPECT_EQ(large.text(1, 1, 7), U"PICTURE");
  EXPECT_EQ(large.text(2, 1, 4), U"MORE");
  EXPECT_EQ(large.counts.printed, 2000);
}

// What a small terminal shows of the notice, row by row: the whole request
// on one line where it fits, else over rows broken between words, else in
// fewer words, a number broken only where no shorter form fits; never a
// glyph beyond the terminal's edge.
TEST(Renderer, TheNoticeFitsEveryWindowSize) {
  const struct {
    int cols, rows;
    std::vector<std::u32string> shown;
  } cases[] = {
      {79, 23, {U"Please make this window at least 80x24 (it is 79x23)."}},
      {53, 20, {U"Please make this window at least 80x24 (it is 53x20)."}},
      {53, 1, {U"Please make this window at least 80x24 (it is 53x1)."}},
      {48, 20, {U"Please make this window at least 80x24 (it is", U"48x20)."}},
      {48, 1, {U"At least 80x24 (it is 48x1)."}},
      {47, 2, {U"Please make this window at least 80x24 (it is", U"47x2)."}},
      {20, 20, {U"Please make this", U"window at least", U"80x24 (it is 20x20)."}},
      {20, 2, {U"At least 80x24 (it", U"is 20x2)."}},
      {20, 1, {U"At least 80x24"}},
      {10, 20, {U"Please", U"make this", U"window at", U"least", U"80x24 (it", U"is 10x20)."}},
      {10, 3, {U"At least", U"80x24 (it", U"is 10x3)."}},
      {10, 1, {U"80x24"}},
      {5, 3, {U"At", U"least", U"80x24"}},
      {3, 2, {U"80", U"x24"}},
      {2, 20, {U"80", U"x", U"24"}},
      {2, 1, {U"80"}},
      {1, 20, {U"8", U"0", U"x", U"2", U"4"}},
      {1, 3, {U"8", U"0", U"x"}},
      {1, 1, {U"8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    Screen screen = screenWithText(1, 1, 7, 0, "PICTURE");
    Renderer renderer;
    renderer.setSize(c.rows, c.cols);
    ASSERT_TRUE(renderer.tooSmall());
    VtReader vt(c.rows, c.cols);  // fails on a cursor placed off the terminal
    vt.fill(U'#');
    vt.feed(renderer.update(screen));
    std::vector<std::u32string> shown;
    std::size_t glyphs = 0;
    for (int row = 1; row <= c.rows; ++row) {
      std::u32string text = vt.text(row, 1, c.cols);
      text.erase(text.find_last_not_of(U' ') + 1);
      glyphs += text.size();
      if (!text.empty()) shown.resize(static_cast<std::size_t>(row), U""), shown.back() = text;
    }
    EXPECT_EQ(shown, c.shown);
    // As many glyphs written as shown: none went past the right edge.
    EXPECT_EQ(static_cast<std::size_t>(vt.counts.printed), glyphs);
    EXPECT_FALSE(vt.cursorVisible());
  }
}

TEST(Renderer, TheCursorIsShownAndPlacedWhereTheModelSays) {
  Screen screen;
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  EXPECT_FALSE(vt.cursorVisible());  // hidden from the start of the run

  screen.setCursorVisible(true);
  screen.moveTo(12, 34);
  vt.feed(renderer.update(screen));
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.row(), 12);
  EXPECT_EQ(vt.col(), 34);

  // Hidden while glyphs are drawn, shown again at the end.
  screen.put("abc");
  const std::string bytes = renderer.update(screen);
  EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u) << bytes;
  vt.feed(bytes);
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.col(), 37);

  // A pending wrap shows the cursor at column 1 of row 25.
  screen.moveTo(25, 79);
  screen.put("yz");
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.row(), 25);
  EXPECT_EQ(vt.col(), 1);

  screen.setCursorVisible(false);
  vt.feed(renderer.update(screen));
  EXPECT_FALSE(vt.cursorVisible());

  // The line editor's own showing counts too.
  screen.setEditorCursor(true);
  vt.feed(renderer.update(screen));
  EXPECT_TRUE(vt.cursorVisible());
}

TEST(Renderer, LeavingHandsTheTerminalBack) {
  Screen screen = screenWithText(7, 1, 12, 1, "LAST WORDS");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(entered(renderer, screen));
  EXPECT_FALSE(vt.autowrap());
  vt.feed(renderer.leave(&screen));
  EXPECT_TRUE(vt.autowrap());
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.row(), 7);
  EXPECT_EQ(vt.col(), 11);
  EXPECT_EQ(vt.text(7, 1, 10), U"LAST WORDS");  // the picture stays
  // Default colours for whatever the shell prints next.
  EXPECT_EQ(renderer.leave(nullptr).rfind("\x1b[0m", 0), 0u);
  // After leaving, what the terminal shows is unknown: everything is drawn again.
  vt.counts.printed = 0;
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.counts.printed, 2000);
}

TEST(Renderer, LeavingASmallTerminalKeepsTheCursorOnIt) {
  Screen screen;
  screen.moveTo(25, 80);
  Renderer renderer;
  renderer.setSize(10, 40);
  VtReader vt(10, 40);
  vt.feed(updatedAndLeft(renderer, screen));
  EXPECT_EQ(vt.row(), 10);
  EXPECT_EQ(vt.col(), 40);
}

TEST(Renderer, IndexedColoursAreTheNearestOfThe256) {
  // Worked out by hand from the 6x6x6 cube (0, 95, 135, 175, 215, 255) and
  // the grey ramp (8 + 10 i).
  const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int color = 0; color < 16; ++color) {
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
    screen.setColor(fg, fg % 8);
    screen.moveTo(1, 1 + fg);
    screen.put("x");
  }
  Renderer renderer(DisplayProfile{ColorDepth::TrueColor, GlyphEncoding::Utf8});
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  for (int fg = 0; fg < 16; ++fg) {
    EXPECT_EQ(vt.shown(1, 1 + fg).fg.name(), expected[fg]) << "colour " << fg;
    EXPECT_EQ(vt.shown(1, 1 + fg).bg.name(), expected[fg % 8]) << "background " << fg % 8;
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
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    EXPECT_TRUE(b >= 0x20 ? b != 0x7F : b == 0x1B) << "control byte " << int(b) << " at " << i;
  }
}

TEST(Renderer, ACellIsRepaintedExactlyWhenItsLookChanges) {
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
    vt.counts.printed = 0;
    vt.feed(renderer.update(screen));
    EXPECT_EQ(vt.counts.printed, c.repainted ? 1 : 0);
    EXPECT_EQ(firstDifference(vt, screen, 25), "");
  }
}

TEST(Renderer, AfterAClearInANewColourEveryCellShowsIt) {
  Screen screen = screenWithText(3, 5, 14, 0, "SOME TEXT");
  screen.setColor(7, 1);
  screen.moveTo(25, 70);
  screen.put("MORE      ");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  screen.setColor(15, 4);
  screen.clear();
  vt.feed(renderer.update(screen));
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      EXPECT_EQ(vt.shown(r, c).glyph, U' ') << r << "," << c;
      EXPECT_EQ(vt.shown(r, c).bg.name(), "41") << r << "," << c;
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
  vt.counts.printed = 0;
  const std::string bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_EQ(vt.counts.printed, 3) << bytes;
  EXPECT_EQ(vt.counts.clears, 1) << bytes;  // the first update's only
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
  EXPECT_EQ(vt.counts.clears, 1) << bytes;  // blanked without clearing the picture
  for (int r = 1; r <= 30; ++r) {
    const int from = r <= 25 ? 81 : 1;
    EXPECT_EQ(vt.text(r, from, 100 - from + 1), std::u32string(static_cast<std::size_t>(100 - from + 1), U' '))
        << "row " << r;
    EXPECT_EQ(vt.shown(r, 100).bg.name(), "default") << "row " << r;
  }
  EXPECT_EQ(firstDifference(vt, screen, 25), "");

  // Later updates leave the outside alone.
  vt.fillOutside(U'#');
  screen.moveTo(4, 5);
  screen.put("X");
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.shown(1, 81).glyph, U'#');
  EXPECT_EQ(vt.shown(30, 1).glyph, U'#');
  EXPECT_EQ(firstDifference(vt, screen, 25), "");
}

TEST(Renderer, AShortGapInTheSameColourIsWrittenThroughALongOneMovedOver) {
  Screen screen = screenWithText(5, 10, 15, 1, "HELLO THERE, HELLO");
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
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
  screen.moveTo(5, 10);
  screen.put("K");
  screen.moveTo(5, 12);
  screen.put("Z");
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.shown(5, 11).fg.name(), "97");
  EXPECT_EQ(firstDifference(vt, screen, 25), "");
}

TEST(Renderer, AKeysEchoAtTheCursorLeavesTheCursorShown) {
  Screen screen = screenWithText(5, 1, 7, 0, "> ");
  screen.setCursorVisible(true);
  Renderer renderer;
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  screen.echo('a');
  vt.seenAt.clear();
  std::string bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_EQ(bytes, "a");
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.seenAt, (std::vector<std::pair<int, int>>{{5, 4}}));

  // An erase steps back over a blank, as the terminal's own echo of one.
  screen.stepBack();
  screen.put(" ");
  screen.stepBack();
  vt.seenAt.clear();
  bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_EQ(bytes, "\b \b");
  EXPECT_EQ(vt.seenAt.back(), std::make_pair(5, 3)) << bytes;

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
        vt.feed(renderer.update(screen));
        screen.put("e");
      },
  };
  for (const auto& change : changes) {
    change();
    vt.seenAt.clear();
    bytes = renderer.update(screen);
    vt.feed(bytes);
    EXPECT_EQ(vt.seenAt, (std::vector<std::pair<int, int>>{{screen.row(), screen.col()}})) << bytes;
    EXPECT_EQ(firstDifference(vt, screen, 25), "");
  }
}

// The PC palette as OSC 12 gives a cursor its colour.
const char* const kCursorHex[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                    "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                    "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// The cells the terminal as read shows underlined, in reading order.
std::vector<std::pair<int, int>> underlinedCells(const VtReader& vt) {
  std::vector<std::pair<int, int>> cells;
  for (int r = 1; r <= vt.rows(); ++r) {
    for (int c = 1; c <= vt.cols(); ++c) {
      if (vt.shown(r, c).underline) cells.emplace_back(r, c);
    }
  }
  return cells;
}

// An answer field as a form has it: "[." in light red, dots in red, then in
// dark grey, then blanks; the answer is typed in white from column 31.
Screen answerField() {
  Screen screen;
  screen.setColor(7, 0);
  screen.clear();
  screen.moveTo(5, 30);
  screen.setColor(12, 0);
  screen.put("[.");
  screen.setColor(4, 0);
  screen.put("....");
  screen.setColor(8, 0);
  screen.put("....");
  screen.setColor(15, 0);
  screen.moveTo(5, 31);
  return screen;
}

DisplayProfile withCursor(CursorLook cursor) {
  DisplayProfile profile;
  profile.cursor = cursor;
  return profile;
}

TEST(Renderer, ARecolouredCursorTakesItsCellsColourWhileItShowsAndGivesItBackOnLeaving) {
  Renderer renderer(withCursor(CursorLook::Recolored));
  Screen screen = answerField();
  VtReader vt(25, 80);
  vt.feed(entered(renderer, screen));
  EXPECT_EQ(vt.cursorColorSets(), 0) << "hidden: the terminal's colour untouched";

  screen.setEditorCursor(true);
  std::string bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_EQ(vt.cursorColor(), "#ff5555");  // the light red full stop under it
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_LT(bytes.find("\x1b]12;"), bytes.find("\x1b[?25h")) << "coloured before it shows: " << bytes;

  // Typed onto the red dots: coloured anew once, then each echo is its glyph alone.
  screen.echo('a');
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.cursorColor(), "#aa0000");
  screen.echo('b');
  bytes = renderer.update(screen);
  vt.feed(bytes);
  EXPECT_EQ(bytes, "b");
  EXPECT_EQ(vt.seenAt.back(), std::make_pair(5, 33));
  EXPECT_EQ(firstDifference(vt, screen, 25), "");

  // Hidden, and moved onto another colour meanwhile: never coloured.
  const int sets = vt.cursorColorSets();
  screen.setEditorCursor(false);
  screen.moveTo(5, 37);
  vt.feed(renderer.update(screen));
  screen.moveTo(5, 38);
  vt.feed(renderer.update(screen));
  EXPECT_FALSE(vt.cursorVisible());
  EXPECT_EQ(vt.cursorColorSets(), sets);
  screen.setEditorCursor(true);
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.cursorColor(), "#555555");
  // After an update given up halfway, whether the colour got there is not known.
  renderer.invalidate();
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.cursorColorSets(), sets + 2);

  // Leaving puts the terminal's own colour back before showing it.
  bytes = renderer.leave(&screen);
  vt.feed(bytes);
  EXPECT_EQ(vt.cursorColor(), std::nullopt);
  EXPECT_EQ(vt.cursorColorResets(), 1);
  EXPECT_LT(bytes.find("\x1b]112\a"), bytes.find("\x1b[?25h")) << bytes;

  // Back (a resume): coloured again as it shows; a way out without the model resets it too.
  vt.feed(entered(renderer, screen));
  EXPECT_EQ(vt.cursorColor(), "#555555");
  vt.feed(renderer.leave(nullptr));
  EXPECT_EQ(vt.cursorColor(), std::nullopt);
  EXPECT_EQ(vt.cursorColorResets(), 2);

  // A run whose cursor never showed leaves as any other.
  screen.setEditorCursor(false);
  vt.feed(entered(renderer, screen));
  EXPECT_EQ(renderer.leave(nullptr), Renderer().leave(nullptr));
}

TEST(Renderer, ASoftCursorUnderlinesTheCursorsCellAloneAndFollowsIt) {
  Renderer renderer(withCursor(CursorLook::Soft));
  Screen screen = answerField();
  VtReader vt(25, 80);
  const auto expectShown = [&](std::vector<std::pair<int, int>> underlined, const std::string& bytes) {
    EXPECT_EQ(underlinedCells(vt), underlined) << bytes;
    EXPECT_FALSE(vt.cursorVisible()) << bytes;
    EXPECT_TRUE(vt.seenAt.empty()) << "the terminal's cursor was shown: " << bytes;
    EXPECT_EQ(firstDifference(vt, screen, 25), "") << bytes;
  };
  std::string bytes = entered(renderer, screen);
  vt.feed(bytes);
  expectShown({}, bytes);

  screen.setEditorCursor(true);
  bytes = renderer.update(screen);
  vt.feed(bytes);
  expectShown({{5, 31}}, bytes);
  EXPECT_EQ(vt.shown(5, 31).glyph, U'.');  // the cell's own glyph and colour, underlined
  EXPECT_EQ(vt.shown(5, 31).fg.name(), "91");

  // Typing: each echo draws its glyph and the underline one cell on.
  for (const char typed : {'a', 'b', 'c'}) {
    screen.echo(static_cast<std::uint8_t>(typed));
    bytes = renderer.update(screen);
    vt.feed(bytes);
    expectShown({{5, screen.col()}}, bytes);
    EXPECT_LT(bytes.size(), 30u) << bytes;
  }
  EXPECT_EQ(vt.text(5, 30, 6), U"[abc..");

  // An erase steps back with it; a move takes it along.
  screen.stepBack();
  screen.put(" ");
  screen.stepBack();
  bytes = renderer.update(screen);
  vt.feed(bytes);
  expectShown({{5, 33}}, bytes);
  screen.moveTo(9, 9);
  bytes = renderer.update(screen);
  vt.feed(bytes);
  expectShown({{9, 9}}, bytes);

  // Hidden: gone; nothing is sent while nothing changes.
  screen.setEditorCursor(false);
  bytes = renderer.update(screen);
  vt.feed(bytes);
  expectShown({}, bytes);
  EXPECT_EQ(renderer.update(screen), "");

  // Leaving with it shown leaves no underline behind and the terminal's cursor there.
  screen.setEditorCursor(true);
  screen.moveTo(5, 33);
  vt.feed(renderer.update(screen));
  EXPECT_EQ(underlinedCells(vt), (std::vector<std::pair<int, int>>{{5, 33}}));
  vt.feed(renderer.leave(&screen));
  EXPECT_EQ(underlinedCells(vt), (std::vector<std::pair<int, int>>{}));
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(std::make_pair(vt.row(), vt.col()), std::make_pair(5, 33));
  EXPECT_EQ(vt.text(5, 30, 6), U"[ab ..");  // the erased dot a blank
}

// The cursor's colour on a cell: its foreground, as the PC's cursor, unless
// that is its background too; then the colour the editor types in. The
// same colour recolours the terminal's cursor and underlines a soft one.
TEST(Renderer, TheCursorTakesTheForegroundOfItsCellUnlessItWouldNotShow) {
  const struct {
    const char* name;
    Cell cell;
    std::uint8_t typing;
    int color;
  } cases[] = {
      {"a light red full stop", {'.', 0x0C}, 0x0F, 12},
      {"a grey blank", {' ', 0x07}, 0x0F, 7},
      {"a black blank on black", {' ', 0x00}, 0x0F, 15},
      {"a NUL, blue on blue", {0x00, 0x11}, 0x1E, 14},
      {"yellow on blue", {'x', 0x1E}, 0x07, 14},
      {"a blinking glyph", {'*', 0x8A}, 0x07, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.setAttribute(c.cell.attr);
    screen.moveTo(12, 40);
    screen.put(std::string(1, static_cast<char>(c.cell.glyph)));
    screen.setAttribute(c.typing);
    screen.moveTo(12, 40);
    screen.setEditorCursor(true);

    Renderer recolored(withCursor(CursorLook::Recolored));
    VtReader rvt(25, 80);
    rvt.feed(recolored.update(screen));
    EXPECT_EQ(rvt.cursorColor(), kCursorHex[c.color]);

    DisplayProfile profile = withCursor(CursorLook::Soft);
    profile.colors = ColorDepth::TrueColor;
    Renderer soft(profile);
    VtReader svt(25, 80);
    svt.feed(soft.update(screen));
    EXPECT_EQ(underlinedCells(svt), (std::vector<std::pair<int, int>>{{12, 40}}));
    EXPECT_EQ(foregroundOf(svt.at(12, 40).attr), c.color);
    EXPECT_EQ(firstDifference(svt, screen, 25), "");
  }
}

// The answers come after the first frame: a late one may change the look.
TEST(Renderer, ALateAnswerChangesTheCursorsLookWithTheNextUpdate) {
  Renderer renderer;
  Screen screen = answerField();
  screen.setEditorCursor(true);
  VtReader vt(25, 80);
  vt.feed(renderer.update(screen));
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.cursorColorSets(), 0);

  renderer.adjust(ColorDepth::Ansi16, BlinkBy::Terminal, CursorLook::Recolored);
  EXPECT_EQ(renderer.profile().cursor, CursorLook::Recolored);
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.cursorColor(), "#ff5555");
  EXPECT_TRUE(vt.cursorVisible());

  renderer.adjust(ColorDepth::Ansi16, BlinkBy::Terminal, CursorLook::Soft);
  vt.seenAt.clear();
  vt.feed(renderer.update(screen));
  EXPECT_EQ(vt.cursorColor(), std::nullopt) << "the colour set is put back";
  EXPECT_FALSE(vt.cursorVisible());
  EXPECT_EQ(underlinedCells(vt), (std::vector<std::pair<int, int>>{{5, 31}}));

  renderer.adjust(ColorDepth::Ansi16, BlinkBy::Terminal, CursorLook::Terminal);
  vt.feed(renderer.update(screen));
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(underlinedCells(vt), (std::vector<std::pair<int, int>>{}));
  EXPECT_EQ(vt.cursorColorSets(), 1);
  EXPECT_EQ(firstDifference(vt, screen, 25), "");
}

// A late answer of another colour depth or blink, after the first frame:
// no clear, only the cells that would look otherwise drawn again. Entries
// of the 256 from 16 on show the same in every terminal (black and white
// are the PC's exactly there); the 16 colours are each terminal's own.
TEST(Renderer, ALateAnswerRedrawsOnlyTheCellsThatWouldLookOtherwise) {
  Screen screen;
  screen.setColor(7, 0);
  screen.clear();
  screen.moveTo(3, 5);
  screen.put("GREY");
  screen.setColor(15, 0);
  screen.moveTo(4, 5);
  screen.put("WHITE");
  screen.setColor(14, 1);
  screen.moveTo(7, 1);
  screen.put(std::string(80, ' '));
  screen.setAttribute(0x8A);
  screen.moveTo(9, 9);
  screen.put("*");
  const struct {
    const char* name;
    ColorDepth from, to;
    BlinkBy blinkTo;
    int redrawn;  // cells
  } cases[] = {
      {"256 colours to 24-bit: the grey, the blue row, the blinking star", ColorDepth::Indexed256,
       ColorDepth::TrueColor, BlinkBy::Terminal, 4 + 80 + 1},
      {"16 colours to 24-bit: every cell", ColorDepth::Ansi16, ColorDepth::TrueColor, BlinkBy::Terminal, 25 * 80},
      {"24-bit to 256 colours: what 256 show otherwise", ColorDepth::TrueColor, ColorDepth::Indexed256,
       BlinkBy::Terminal, 4 + 80 + 1},
      {"the blink to the program: the star", ColorDepth::TrueColor, ColorDepth::TrueColor, BlinkBy::Program, 1},
      {"nothing changed", ColorDepth::Ansi16, ColorDepth::Ansi16, BlinkBy::Terminal, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayProfile profile;
    profile.colors = c.from;
    Renderer renderer(profile);
    VtReader vt(25, 80);
    vt.feed(renderer.enter());
    vt.feed(renderer.update(screen));
    vt.counts = {};
    renderer.adjust(c.to, c.blinkTo, CursorLook::Terminal);
    const std::string bytes = renderer.update(screen);
    vt.feed(bytes);
    EXPECT_EQ(vt.counts.clears, 0);
    EXPECT_EQ(vt.counts.printed, c.redrawn);
    EXPECT_EQ(firstDifference(vt, screen, 25,
                              c.blinkTo == BlinkBy::Program ? std::optional<bool>(true) : std::nullopt),
              "");
    // Every glyph the picture shows went out in the new depth.
    const VtColor::Kind kind = c.to == ColorDepth::TrueColor ? VtColor::Kind::Rgb
                               : c.to == ColorDepth::Indexed256 ? VtColor::Kind::Indexed
                                                                : VtColor::Kind::Sgr;
    for (const auto& [row, col] : std::vector<std::pair<int, int>>{{3, 5}, {7, 40}, {9, 9}}) {
      EXPECT_EQ(vt.shown(row, col).bg.kind, kind) << row << "," << col;
    }
    EXPECT_EQ(renderer.update(screen), "") << "drawn once";
  }
}

// The line editor's erase of the glyph before the cursor: a blank and the
// cursor a column back, in what the cursor's look needs: BS, space, BS where
// the terminal draws the cursor; its colour set anew where it is recoloured
// and the cell under it changed colour (a red dot, then the typed blanks);
// the underline moved, stepping back by BS, where the program draws it.
TEST(Renderer, AnEraseAtTheCursorTakesOnlyWhatTheCursorsLookNeeds) {
  const struct {
    CursorLook cursor;
    const char* first;
    const char* second;
  } cases[] = {
      {CursorLook::Terminal, "\b \b", "\b \b"},
      {CursorLook::Recolored, "\b \b\x1b]12;#ffffff\a", "\b \b"},
      {CursorLook::Soft, "\b.\b\b\x1b[97;4m \x1b[24m", "\b \b\b\x1b[4m \x1b[24m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cursor));
    Renderer renderer(withCursor(c.cursor));
    Screen screen = answerField();
    screen.setEditorCursor(true);
    VtReader vt(25, 80);
    vt.feed(renderer.enter());
    vt.feed(renderer.update(screen));
    for (const char typed : {'a', 'b'}) {
      screen.echo(static_cast<std::uint8_t>(typed));
      vt.feed(renderer.update(screen));
    }
    for (const char* expected : {c.first, c.second}) {
      screen.stepBack();
      screen.put(" ");
      screen.stepBack();
      const std::string bytes = renderer.update(screen);
      vt.feed(bytes);
      EXPECT_EQ(bytes, expected);
      EXPECT_EQ(firstDifference(vt, screen, 25), "");
      if (c.cursor == CursorLook::Soft) {
        EXPECT_EQ(underlinedCells(vt), (std::vector<std::pair<int, int>>{{5, screen.col()}}));
        EXPECT_FALSE(vt.cursorVisible());
      } else {
        EXPECT_EQ(std::make_pair(vt.row(), vt.col()), std::make_pair(5, screen.col()));
        EXPECT_TRUE(vt.cursorVisible());
      }
    }
    EXPECT_EQ(vt.text(5, 30, 4), U"[  .");
  }
}

// A table of terminals, each taking the same seeded run of changes in every
// colour depth (late answers of another depth among them): the terminal as
// read must look as the model after every update, and the cursor must only
// ever be seen where the model has it.
TEST(Renderer, EveryUpdateOfARunOfChangesShowsTheModel) {
  const struct { int rows, cols; } sizes[] = {{25, 80}, {24, 80}, {30, 100}};
  const struct {
    const char* name;
    bool backColorErase;
    BlinkBy blink;
    CursorLook cursor = CursorLook::Terminal;
  } profiles[] = {
      {"erasing to the default colours", false, BlinkBy::Terminal},
      {"erasing in the colour set", true, BlinkBy::Terminal},
      {"blinking by the program", false, BlinkBy::Program},
      {"blinking by the program, erasing in the colour set", true, BlinkBy::Program},
      {"a recoloured cursor", false, BlinkBy::Terminal, CursorLook::Recolored},
      {"a soft cursor", false, BlinkBy::Terminal, CursorLook::Soft},
      {"a soft cursor, blinking by the program, erasing in the colour set", true, BlinkBy::Program,
       CursorLook::Soft},
  };
  const std::uint8_t glyphs[] = {0x00, 0x20, 0xFF, 'A', 'B', 0xDB, 0x01, 0xC4};
  for (const ColorDepth depth : kDepths)
  for (const auto& profile : profiles)
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::string(depthName(depth)) + ", " + profile.name + ", " + std::to_string(size.cols) + "x" +
                 std::to_string(size.rows));
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Screen screen;
    DisplayProfile display;
    display.colors = depth;
    display.backColorErase = profile.backColorErase;
    display.blink = profile.blink;
    display.cursor = profile.cursor;
    Renderer renderer(display);
    renderer.setSize(size.rows, size.cols);
    VtReader vt(size.rows, size.cols);
    vt.setBackColorErase(profile.backColorErase);
    const bool programBlinks = profile.blink == BlinkBy::Program;
    const int shownRows = size.rows < 25 ? size.rows : 25;
    for (int frame = 0; frame < 300; ++frame) {
      // The blink's half-cycles turn over between some of the updates.
      if (programBlinks && pick(3) == 0) renderer.setBlinkShown(!renderer.blinkShown());
      bool cleared = false;
      for (int change = pick(4); change >= 0; --change) {
        // Mostly few colours, so that cells often look the same.
        screen.setAttribute(
            static_cast<std::uint8_t>(pick(3) == 0 ? random() : (pick(2) << 4) | 0x07 | (pick(2) << 7)));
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
          case 4:  // the line editor's erase before the cursor
            screen.stepBack();
            screen.put(" ");
            screen.stepBack();
            break;
          default: {
            screen.moveTo(1 + pick(25), 1 + pick(80));
            std::string text;
            for (int n = 1 + pick(12); n > 0; --n) text += static_cast<char>(glyphs[pick(8)]);
            screen.put(text);
          }
        }
      }
      if (cleared) vt.fillOutside(U'#');
      // Now and then a late answer of another depth.
      if (pick(20) == 0) renderer.adjust(kDepths[pick(3)], profile.blink, profile.cursor);
      vt.seenAt.clear();
      const int colorSets = vt.cursorColorSets();
      const std::string bytes = renderer.update(screen);
      vt.feed(bytes);
      ASSERT_EQ(firstDifference(vt, screen, shownRows,
                                programBlinks ? std::optional<bool>(renderer.blinkShown()) : std::nullopt),
                "")
          << "frame " << frame;
      ASSERT_FALSE(programBlinks && vt.sawBlink()) << "frame " << frame;
      const std::pair<int, int> cursor{std::min(screen.row(), shownRows), screen.visibleCol()};
      // The cursor's colour on its cell: the foreground, or the typing
      // colour where that is the background too.
      const Cell under = screen.at(cursor.first, cursor.second);
      const int cursorColor = foregroundOf(under.attr) != backgroundOf(under.attr)
                                  ? foregroundOf(under.attr)
                                  : foregroundOf(screen.currentAttribute());
      if (profile.cursor == CursorLook::Soft) {
        // Never the terminal's cursor: the cursor's cell alone underlined, in its colour.
        ASSERT_FALSE(vt.cursorVisible()) << "frame " << frame;
        ASSERT_TRUE(vt.seenAt.empty()) << "frame " << frame << ": " << bytes;
        std::vector<std::pair<int, int>> soft;
        if (screen.cursorShown()) soft.push_back(cursor);
        ASSERT_EQ(underlinedCells(vt), soft) << "frame " << frame << ": " << bytes;
        if (screen.cursorShown()) {
          ASSERT_EQ(foregroundOf(vt.at(cursor.first, cursor.second).attr), cursorColor) << "frame " << frame;
        }
      } else {
        ASSERT_EQ(vt.cursorVisible(), screen.cursorShown()) << "frame " << frame;
        // An erase's BS, space, BS passes over the blank it writes, as a
        // terminal's own echo of one does.
        const bool erase = bytes.starts_with("\b \b");
        for (const auto& seen : vt.seenAt) {
          if (erase && seen == std::make_pair(cursor.first, cursor.second + 1)) continue;
          ASSERT_EQ(seen, cursor) << "frame " << frame << ": " << bytes;
        }
        if (screen.cursorShown()) {
          ASSERT_EQ(std::make_pair(vt.row(), vt.col()), cursor) << "frame " << frame;
        }
        ASSERT_TRUE(underlinedCells(vt).empty()) << "frame " << frame;
        if (profile.cursor == CursorLook::Terminal) {
          ASSERT_EQ(vt.cursorColorSets(), 0) << "frame " << frame;
        } else if (screen.cursorShown()) {
          ASSERT_EQ(vt.cursorColor(), kCursorHex[cursorColor]) << "frame " << frame << ": " << bytes;
        } else {
          ASSERT_EQ(vt.cursorColorSets(), colorSets) << "coloured while hidden, frame " << frame;
        }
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
    for (const bool backColorErase : {false, true}) {
      DisplayProfile profile;
      profile.backColorErase = backColorErase;
      Renderer renderer(profile);
      renderer.setSize(size.rows, size.cols);
      VtReader vt(size.rows, size.cols);
      vt.setBackColorErase(backColorErase);
      vt.fill(U'#');
      bytes[backColorErase] = renderer.update(screen);
      vt.feed(bytes[backColorErase]);
      EXPECT_EQ(firstDifference(vt, screen, 25), "") << backColorErase;
      if (size.cols > 80) {  // beyond the model the terminal keeps its own colours
        EXPECT_EQ(vt.shown(size.rows, size.cols).bg.name(), "default") << backColorErase;
        EXPECT_EQ(vt.shown(1, size.cols).bg.name(), "default") << backColorErase;
      }
      if (!backColorErase) {
        EXPECT_EQ(vt.counts.printed, 2000);
        EXPECT_EQ(vt.counts.lineErases, 0);
        continue;
      }
      EXPECT_NE(bytes[1].find("40m\x1b[H\x1b[2J"), std::string::npos) << bytes[1];
      if (size.cols == 80) {
        // Only the glyphs are drawn; the blue blanks go by erasing the row ends.
        EXPECT_EQ(vt.counts.printed, 13) << bytes[1];
        EXPECT_EQ(vt.counts.lineErases, 2) << bytes[1];
      } else {
        // An erase to the row end would colour the terminal beyond the model.
        EXPECT_EQ(vt.counts.printed, 13 + 36 + 80) << bytes[1];
      }
    }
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
    vt.counts.lineErases = 0;
    vt.feed(renderer.update(screen));
    EXPECT_EQ(vt.counts.lineErases, c.erased ? 1 : 0);
    EXPECT_EQ(firstDifference(vt, screen, 25), "");
  }
}

Screen promptWithBlinkingDots() {
  Screen screen;
  screen.setColor(2, 0);
  screen.clear();
  screen.moveTo(20, 33);
  screen.put("hIt eNTeR oR dIe");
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
  EXPECT_EQ(vt.shown(20, 36).fg.name(), "92");
  for (const bool shown : {false, true, false}) {
    renderer.setBlinkShown(shown);
    const std::u32string before = vt.text(20, 1, 80);
    const std::string bytes = renderer.update(screen);
    vt.feed(bytes);
    const std::u32string after = vt.text(20, 1, 80);
    int changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) changed += before[i] != after[i] ? 1 : 0;
    EXPECT_EQ(changed, 3) << bytes;
    EXPECT_LT(bytes.size(), 40u) << bytes;
    EXPECT_EQ(vt.text(20, 33, 16), shown ? U"hIt·eNTeR·oR·dIe" : U"hIt eNTeR oR dIe");
    EXPECT_EQ(firstDifference(vt, screen, 25, shown), "");
  }
  EXPECT_FALSE(vt.sawBlink());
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
    renderer.setSize(c.rows, 80);
    VtReader vt(c.rows, 80);
    vt.feed(renderer.update(promptWithBlinkingDots()));
    EXPECT_EQ(renderer.showsBlinking(), c.blinking);
    EXPECT_EQ(vt.sawBlink(), c.blink == BlinkBy::Terminal && c.rows >= 20);
  }
}

}  // namespace
