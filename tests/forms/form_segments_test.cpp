#include "forms/form_segments.h"

#include <gtest/gtest.h>

#include "support/fake_terminal.h"

namespace {

// Written, not ended with a line: the cursor stays right after the text.
TEST(FormSegments, ASegmentLeavesTheCursorAfterItsText) {
  FakeTerminal terminal;
  Console console(terminal);
  writeSegment(console, {5, 10, kLightRed, kBlack, "░▒▓"});
  EXPECT_EQ(cellTextUtf8(console.screen(), 5, 10, 3), "░▒▓");
  EXPECT_EQ(commonAttribute(console.screen(), 5, 10, 3), 0x0C);
  EXPECT_EQ(console.screen().row(), 5);
  EXPECT_EQ(console.screen().col(), 13);
}

TEST(FormSegments, AColumnRunsDownOneGlyphPerRow) {
  FakeTerminal terminal;
  Console console(terminal);
  writeColumn(console, {20, 80, kRed, "▓▓██"});
  EXPECT_EQ(cellTextUtf8(console.screen(), 20, 80, 1), "▓");
  EXPECT_EQ(cellTextUtf8(console.screen(), 21, 80, 1), "▓");
  EXPECT_EQ(cellTextUtf8(console.screen(), 22, 80, 1), "█");
  EXPECT_EQ(cellTextUtf8(console.screen(), 23, 80, 1), "█");
  EXPECT_EQ(console.screen().at(23, 80).attr, 0x04);
  // Each glyph is placed: none follows the wrap after column 80 to column 1.
  EXPECT_EQ(cellText(console.screen(), 21, 1, 1), " ");
  EXPECT_EQ(console.screen().row(), 24);
  EXPECT_EQ(console.screen().col(), 1);
}

// A segment off the screen fails with number 5, placed at the caller's
// place rather than inside the helper.
TEST(FormSegments, AFailureNamesTheCallersPlace) {
  FakeTerminal terminal;
  Console console(terminal);
  const SourcePlace caller = SourcePlace::current();
  for (int row : {0, 26}) {
    try {
      writeSegment(console, {row, 1, kRed, kBlack, "x"}, caller);
      ADD_FAILURE() << "no failure for row " << row;
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.failureNumber, 5);
      EXPECT_EQ(failure.location, callSiteNumber(caller));
    }
  }
}

}  // namespace
