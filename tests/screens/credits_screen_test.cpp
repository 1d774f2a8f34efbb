/*
 * Checks the credits screen cell by cell: the word shading alone from a table, then the drawn
 * screen through its glyphs and attributes. credits() draws over a screen it has first dirtied,
 * and each drawing test takes a fresh picture from it, so no state passes between tests. Shades on
 * both sides become strings with one letter per column, so a mismatch shows where in the word it
 * lies. expectedShading() works without calling wordShades(), so the tests of the names don't lean
 * on the code they check.
 */
#include "screens/credits_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/identity.h"
#include "support/fake_terminal.h"
#include "support/screen_picture.h"

namespace {

using CreditsScreen::creditLines;
using CreditsScreen::greetList;

// W white, g light grey, d dark grey; a blank for a space.
std::string shadeLetters(const std::vector<int>& shades) {
  std::string letters;
  // A shade outside these four becomes '?', which no expected string contains, so it fails the
  // comparison.
  for (int shade : shades) letters += shade == 15 ? 'W' : shade == 7 ? 'g' : shade == 8 ? 'd' : shade == 0 ? ' ' : '?';
  return letters;
}

TEST(WordShades, FirstWhiteThenAThirdLightGreyThenDarkGrey) {
  struct Case {
    const char* text;
    const char* shades;
  };
  // The lengths straddle the rounding points: "abcd" has 4 / 3 = 1.33, so one light grey, and
  // "abcde" has 1.67, so two. A space restarts the count, and the apostrophe in "i'S" counts as a
  // letter.
  const Case cases[] = {
      {"a", "W"},
      {"ab", "Wg"},
      {"abc", "Wgd"},
      {"abcd", "Wgdd"},
      {"abcde", "Wggdd"},
      {"abcdef", "Wggddd"},
      {"abcdefg", "Wggdddd"},
      {"abcdefgh", "Wgggdddd"},
      {"abcdefghij", "Wgggdddddd"},
      {"abcdefghijk", "Wggggdddddd"},
      {"x yz abcde", "W Wg Wggdd"},
      {"i'S", "Wgd"},
  };
  for (const Case& c : cases) EXPECT_EQ(shadeLetters(CreditsScreen::wordShades(c.text)), c.shades) << c.text;
}

// The rule again, worked out independently, for the names as drawn.
std::string expectedShading(std::string_view word) {
  // A third never ends in exactly one half, so ties don't arise: 7 letters give 2.33 and two light
  // greys, 8 give 2.67 and three.
  const long grey = std::lround(static_cast<double>(word.size()) / 3.0);
  std::string letters = "W";
  for (std::size_t i = 1; i < word.size(); ++i) letters += static_cast<long>(i) <= grey ? 'g' : 'd';
  return letters;
}

// The glyph is tested before the attribute because a blank's foreground can't be seen. Whole
// attributes are compared, so the right foreground on a background other than black also gives
// '?'.
std::string shownShading(const Screen& s, int row, int col, int length) {
  std::string letters;
  for (int i = 0; i < length; ++i) {
    const Cell& cell = s.at(row, col + i);
    letters += cell.glyph == ' '   ? ' '
               : cell.attr == 0x0F ? 'W'
               : cell.attr == 0x07 ? 'g'
               : cell.attr == 0x08 ? 'd'
                                   : '?';
  }
  return letters;
}

struct Drawn {
  Screen screen;
  int row;
  int col;
};

Drawn credits() {
  FakeTerminal terminal;
  Drawn drawn;
  drawn.screen = runInProcess(terminal, [&](Console& console, OutputFile&) {
                   // The text and red background left here make the blank-row and background
                   // checks fail if draw() lets either stay.
                   console.setColor(12, 4);
                   console.moveTo(14, 3);
                   console.writeLine("left over");
                   CreditsScreen::draw(console);
                   // The cursor is read straight after draw() and before endRun(), so row and col
                   // hold where the drawing itself left it.
                   drawn.row = console.screen().row();
                   drawn.col = console.screen().col();
                   endRun();
                 }).screen;
  return drawn;
}

TEST(CreditsScreen, BannerAndLabels) {
  const Screen s = credits().screen;
  // d dark grey, g light grey, W white, G green, L light green.
  const ColourLegend legend = {{'d', 0x08}, {'g', 0x07}, {'W', 0x0F}, {'G', 0x02}, {'L', 0x0A}};
  expectPicture(s, 2, {"                   ──════ C ∙ R ∙ e ∙ D ∙ i ∙ T ∙ Z ════──"},
                {"                   ddddgg W g W g W g W g W g W g W ggdddd"}, legend);
  // The labels, the dashes and the names' first letters (the names are
  // checked on their own).
  const struct {
    int row;
    const char* glyphs;
    const char* colours;
  } labels[] = {{4, "                   CoDeD bY  ─  ", "GGGLL LW  W  W"},
                {5, "                  ANSi'S By  ─  ", "GGGLLL LW  W  W"}};
  for (const auto& label : labels) {
    EXPECT_EQ(cellTextUtf8(s, label.row, 1, 32), label.glyphs) << label.row;
    const std::string colours = label.colours;
    // The column of the label's first letter. Both colour strings end on column 33, the name's
    // first letter: 20 + 13 and 19 + 14.
    const int from = label.row == 4 ? 20 : 19;
    for (int i = 0; i < static_cast<int>(colours.size()); ++i) {
      if (colours[i] == ' ') continue;
      EXPECT_EQ(s.at(label.row, from + i).attr, legend.at(colours[i])) << label.row << "," << from + i;
    }
  }
  expectPicture(s, 9, {"      Greetz to ─"}, {"      WWWWWW WW W"}, legend);
}

TEST(CreditsScreen, NamesFromColumn33InWordShading) {
  const Screen s = credits().screen;
  for (int i = 0; i < 4; ++i) {
    const int row = 4 + i;
    const std::string_view name = creditLines[i];
    EXPECT_EQ(cellText(s, row, 33, static_cast<int>(name.size())), name) << row;
    // Columns 33 to 80 are 48 cells, and those after the name must be blank. A name over 48
    // characters would make the unsigned subtraction below wrap.
    EXPECT_EQ(cellText(s, row, 33 + static_cast<int>(name.size()), 48 - static_cast<int>(name.size())),
              std::string(48 - name.size(), ' '));
    std::string expected;
    std::size_t start = 0;
    // min() turns "not found" into the name's length, so start then passes the end and the loop
    // stops. Names need single spaces between words and none at the end: an empty word would add a
    // "W" that has no cell.
    while (start <= name.size()) {
      const std::size_t end = std::min(name.find(' ', start), name.size());
      expected += expectedShading(name.substr(start, end - start));
      if (end < name.size()) expected += ' ';
      start = end + 1;
    }
    EXPECT_EQ(shownShading(s, row, 33, static_cast<int>(name.size())), expected) << name;
  }
  EXPECT_EQ(creditLines[0], authorHandle) << "the coder is the title screen's author";
}

TEST(CreditsScreen, GreetingsRunTogetherEachShadedAsOneWord) {
  const Screen s = credits().screen;
  std::string text, expected;
  for (std::string_view name : greetList) {
    text += name;
    expected += expectedShading(name);
  }
  // Columns 7 to 80 are 74 cells, shared by the joined names and the blanks after them. With no
  // separator, only the white first letter shows where the next name begins.
  EXPECT_EQ(cellText(s, 10, 7, static_cast<int>(text.size())), text);
  EXPECT_EQ(shownShading(s, 10, 7, static_cast<int>(text.size())), expected);
  EXPECT_EQ(cellText(s, 10, 7 + static_cast<int>(text.size()), 74 - static_cast<int>(text.size())),
            std::string(74 - text.size(), ' '));
}

TEST(CreditsScreen, NothingElseAndTheCursorBelowTheGreetings) {
  const Drawn drawn = credits();
  const std::string blank(80, ' ');
  for (int row : {1, 3, 8}) EXPECT_EQ(cellText(drawn.screen, row, 1, 80), blank) << row;
  for (int row = 11; row <= 25; ++row) EXPECT_EQ(cellText(drawn.screen, row, 1, 80), blank) << row;
  // The text checks above would accept a blank on a coloured background, so the background is
  // checked on every cell.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(backgroundOf(drawn.screen.at(row, col).attr), 0) << row << "," << col;
    }
  }
  EXPECT_EQ(cellText(drawn.screen, 4, 1, 19), std::string(19, ' '));
  EXPECT_EQ(cellText(drawn.screen, 6, 1, 32), std::string(32, ' '));
  EXPECT_EQ(drawn.row, 11);
  EXPECT_EQ(drawn.col, 1);
}

}  // namespace
