/*
 * Compares what FormFrame draws with a full 25-row picture, then checks the role title and the
 * sample notice that are written on top of it. The picture is held in two parallel tables, one for
 * glyphs and one for colours, which expectPicture reads together through the legend. Each test
 * builds its own FakeTerminal and Console, and the title and notice tests call draw first, because
 * draw clears the screen and would wipe out anything written earlier. The cursor position after
 * each addition is checked too, since a later failure line is placed relative to it.
 */
#include "forms/form_frame.h"

#include <gtest/gtest.h>

#include "support/fake_terminal.h"
#include "support/screen_picture.h"

namespace {

// Maps the letters of the colour strings to attribute bytes, all with background 0: red, dark
// grey, light red and white. The bare frame uses only '4' and '8'; 'c' is needed for the first
// letter of a role title, and 'W' has the value expected of the sample notice.
const ColourLegend kLegend = {{'4', 0x04}, {'8', 0x08}, {'c', 0x0C}, {'W', 0x0F}};

// The bare frame: shaded red edges, dark-grey ornaments and side bars, the
// program's short name at the top right and ZaNK at the bottom left.
const std::vector<std::string_view> kFrameGlyphs = {
    "",                                                                                  // 1
    "███▓▓▓▓▓▓▓▓▒▒▒▒▒▒▒▒▒▒▒▒░░░░░░░░░░░░░░░░          ▀▀▀▀█  ▄▄▄  █▀▀▄ █▀▀▄         ░",  // 2
    "█    ▄▄▄   ▄▄▄ ▄▄   ▄                           ▄▄█▄▄▄ █▄▄█▄ █▀▀  █▀▀          ░",  // 3
    "█ ▀▄▀   ▀▀▀   ▀  ▀▀▀  ▀                                                        ░",  // 4
    "▓ ▌                                                                            ░",  // 5
    "▓ ▌                                                                            ░",  // 6
    "▓ █                                                                            ░",  // 7
    "▓ ▌                                                                          ▐ ░",  // 8
    "▓ ▌                                                                          ▐ ░",  // 9
    "▒ █                                                                          ▐ ▒",  // 10
    "▒ ▌                                                                          ▌ ▒",  // 11
    "▒ ▌                                                                          ▌ ▒",  // 12
    "▒ ▌                                                                          ▌ ▒",  // 13
    "▒ ▐                                                                          █ ▒",  // 14
    "░ ▐                                                                          ▌ ▒",  // 15
    "░ ▐                                                                          ▌ ▓",  // 16
    "░                                                                            █ ▓",  // 17
    "░                                                                            ▌ ▓",  // 18
    "░                                                                            ▌ ▓",  // 19
    "░                                                        ▄  ▄▀▄  ▄   ▄▄▄   ▄▀▄ █",  // 20
    "░    ▀█ ▄▄▐▄ █▐▄▀                                          ▀   ▀▀ ▀▀▀   ▀▀▀    █",  // 21
    "░    █▄▐▄█▐ ▀█▐▀▄                        ░░░░░░░░░░░░░░░░▒▒▒▒▒▒▒▒▒▒▒▒▓▓▓▓▓▓▓▓███",  // 22
    "",                                                                                  // 23
    "",                                                                                  // 24
    "",                                                                                  // 25
};
// Entry i describes screen row i + 1, with one character per column, so a change to a glyph row
// needs the same change at the same place here. The glyph strings hold multi-byte characters, so
// compare the two by columns and not by bytes. In rows 5 to 16 the '8' in column 3 is the left
// bar; the right bar is the '8' in column 78 of rows 8 to 19.
const std::vector<std::string_view> kFrameColours = {
    "",                                                                                  // 1
    "444444444444444444444444444444444444444          44444  444  4444 4444         4",  // 2
    "4    888   888 88   8                           444444 44444 444  444          4",  // 3
    "4 888   888   8  888  8                                                        4",  // 4
    "4 8                                                                            4",  // 5
    "4 8                                                                            4",  // 6
    "4 8                                                                            4",  // 7
    "4 8                                                                          8 4",  // 8
    "4 8                                                                          8 4",  // 9
    "4 8                                                                          8 4",  // 10
    "4 8                                                                          8 4",  // 11
    "4 8                                                                          8 4",  // 12
    "4 8                                                                          8 4",  // 13
    "4 8                                                                          8 4",  // 14
    "4 8                                                                          8 4",  // 15
    "4 8                                                                          8 4",  // 16
    "4                                                                            8 4",  // 17
    "4                                                                            8 4",  // 18
    "4                                                                            8 4",  // 19
    "4                                                        8  888  8   888   888 4",  // 20
    "4    44 4444 4444                                          8   88 888   888    4",  // 21
    "4    444444 44444                        444444444444444444444444444444444444444",  // 22
    "",                                                                                  // 23
    "",                                                                                  // 24
    "",                                                                                  // 25
};

TEST(FormFrame, DrawsExactlyTheFrameOnAClearedScreen) {
  FakeTerminal terminal;
  Console console(terminal);
  // The leftover text takes up columns 30 to 57 of row 12, where the frame itself has no glyphs.
  // Drawing the frame over it would not remove it, so the test passes only if draw really clears
  // the screen first.
  console.moveTo(12, 30);
  console.writeLine("left over from the role menu");
  console.setColor(4, 0);  // as the role menu leaves it
  FormFrame::draw(console);
  // The comparison starts at row 1 and the tables include the empty rows 1 and 23 to 25, so stray
  // output outside the frame is caught as well.
  expectPicture(console.screen(), 1, kFrameGlyphs, kFrameColours, kLegend);
}

TEST(FormFrame, LeavesTheCursorHiddenOrShownAsItWas) {
  // Both states are needed: a draw that always hid the cursor would pass with false alone, and one
  // that always showed it would pass with true alone.
  for (bool visible : {false, true}) {
    FakeTerminal terminal;
    Console console(terminal);
    console.setCursorVisible(visible);
    FormFrame::draw(console);
    EXPECT_EQ(console.screen().cursorVisible(), visible);
  }
}

// The title follows ZaNK after four blank columns: light red, red, red, then
// dark grey.
TEST(FormFrame, RoleTitleOnRow22FromColumn22) {
  struct Case {
    std::string_view title;
    std::string_view colours;
  };
  // The three titles have 8, 6 and 7 letters. The first three letters always take light red, red
  // and red, so only the dark-grey tail changes length: five letters for "MuSiCiaN", three for
  // "DiSTr0" and four for "CouRieR".
  for (const Case& c : {Case{"MuSiCiaN", "c4488888"}, Case{"DiSTr0", "c44888"}, Case{"CouRieR", "c448888"}}) {
    FakeTerminal terminal;
    Console console(terminal);
    FormFrame::draw(console);
    FormFrame::drawRoleTitle(console, c.title);
    SCOPED_TRACE(c.title);
    EXPECT_EQ(cellText(console.screen(), 22, 22, static_cast<int>(c.title.size())), c.title);
    // Checks the colour cell by cell, because a title has no single attribute that commonAttribute
    // could return.
    for (std::size_t i = 0; i < c.title.size(); ++i) {
      EXPECT_EQ(console.screen().at(22, 22 + static_cast<int>(i)).attr, kLegend.at(c.colours[i]));
    }
    // Written, not ended with a line: a failure line goes below the title.
    EXPECT_EQ(console.screen().row(), 22);
    // For "MuSiCiaN" this is 22 + 8 = 30. With the cursor still on row 22, a failure line would
    // land on row 23, which the frame leaves empty; ending the line here would push it down to row
    // 24.
    EXPECT_EQ(console.screen().col(), 22 + static_cast<int>(c.title.size()));
    // The bottom-left lettering ends in column 17, so columns 18 to 21 must stay blank for the
    // title to stand apart from it.
    EXPECT_EQ(cellText(console.screen(), 22, 18, 4), "    ");
  }
}

// The notice is 19 glyphs long and covers columns 30 to 48, inside the empty middle of row 17 and
// well short of the right bar in column 78. Its space must be white as well, because the attribute
// is checked across the whole width.
TEST(FormFrame, SampleNoticeOnRow17InWhite) {
  FakeTerminal terminal;
  Console console(terminal);
  FormFrame::draw(console);
  FormFrame::drawSampleNotice(console);
  EXPECT_EQ(cellText(console.screen(), 17, 30, 19), "SeND SaMPLeZ!!!!!!!");
  EXPECT_EQ(commonAttribute(console.screen(), 17, 30, 19), 0x0F);
  EXPECT_EQ(console.screen().row(), 17);
  // 30 + 19 = 49, directly after the last exclamation mark: like the title, the notice is written
  // without ending the line.
  EXPECT_EQ(console.screen().col(), 49);
}

}  // namespace
