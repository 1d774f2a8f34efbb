/*
 * Pins down the rules of the 80 by 25 Screen: wrapping, fitting, colours, argument ranges and
 * cursor steps. A glyph in column 80 wraps the cursor at once, except on row 25, where the wrap is
 * held as pending until more output arrives or the cursor is moved. write first applies a fit rule
 * that may start a fresh row, while put places glyphs straight at the cursor. The tests share no
 * Screen, so each starts from the default state.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "support/failure_of.h"
#include "support/fake_terminal.h"

namespace {

std::string glyphs(int n, char c = 'x') { return std::string(static_cast<std::size_t>(n), c); }

// Compares glyphs only, so a row of spaces in any colour counts as blank.
bool rowBlank(const Screen& s, int row) { return cellText(s, row, 1, kCols) == glyphs(kCols, ' '); }

// The 80th glyph already moves the cursor to row 11, and newLine then goes on to row 12, leaving
// row 11 empty.
TEST(ScreenWrap, FullRowWithNewLineAdvancesTwoRows) {
  Screen s;
  s.moveTo(10, 1);
  s.write(glyphs(80));
  s.newLine();
  EXPECT_EQ(cellText(s, 10, 1, 80), glyphs(80));
  EXPECT_TRUE(rowBlank(s, 11));
  EXPECT_EQ(s.row(), 12);
  EXPECT_EQ(s.col(), 1);
}

TEST(ScreenWrap, OneGlyphInColumn80MovesToNextRowAtOnce) {
  Screen s;
  s.moveTo(20, 80);
  s.write("y");
  s.newLine();
  EXPECT_EQ(s.at(20, 80).glyph, 'y');
  EXPECT_EQ(s.row(), 22);
  EXPECT_EQ(s.col(), 1);
  EXPECT_TRUE(rowBlank(s, 1));
}

// Wrapping at once here would scroll the screen and lose the top row just for filling the last
// cell. The cursor therefore reports row 25 with visible column 1, and the scroll waits. Moving
// away cancels it, as the copy shows.
TEST(ScreenWrap, BottomRightCellHoldsTheWrapBack) {
  Screen s;
  s.moveTo(25, 79);
  s.write("ab");
  EXPECT_EQ(cellText(s, 25, 79, 2), "ab");
  EXPECT_TRUE(s.pendingWrap());
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.visibleCol(), 1);

  Screen moved = s;
  moved.moveTo(1, 1);
  EXPECT_FALSE(moved.pendingWrap());
  EXPECT_EQ(cellText(moved, 25, 79, 2), "ab");

  s.newLine();  // the pending wrap and the new line: two scrolls
  EXPECT_EQ(cellText(s, 23, 79, 2), "ab");
  EXPECT_TRUE(rowBlank(s, 24));
  EXPECT_TRUE(rowBlank(s, 25));
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.col(), 1);
}

TEST(ScreenWrap, PutAtBottomRightScrollsWhenMoreFollows) {
  Screen s;
  s.moveTo(25, 80);
  // put has no fit rule: 'a' fills column 80, then 'b' carries out the pending wrap, which scrolls
  // 'a' up to row 24.
  s.put("ab");
  EXPECT_EQ(s.at(24, 80).glyph, 'a');
  EXPECT_EQ(s.at(25, 1).glyph, 'b');
  EXPECT_EQ(s.col(), 2);

  Screen w;
  w.moveTo(25, 80);
  w.write("ab");  // the fit rule moves the text to a fresh row first
  EXPECT_EQ(cellText(w, 25, 1, 2), "ab");
  EXPECT_EQ(w.at(24, 80).glyph, ' ');
  EXPECT_EQ(w.row(), 25);
  EXPECT_EQ(w.col(), 3);
}

// A text moves to a new row when column + length - 1 exceeds 80 and the length is at most 80. From
// column 75, 10 glyphs would reach 84, so they move. From column 71 they reach exactly 80 and
// stay. With 81 glyphs no row is long enough, so 6 stay on row 10 and 75 go to row 11.
TEST(ScreenFit, Cases) {
  struct Case {
    int col;
    int length;
    int startRow, startCol;  // where the first glyph lands
    int endRow, endCol;      // cursor afterwards
  };
  const Case cases[] = {
      {75, 10, 11, 1, 11, 11},  // would cross column 80: moved
      {75, 81, 10, 75, 11, 76}, // longer than a row: never moved, wraps
      {71, 10, 10, 71, 11, 1},  // ends exactly in column 80: stays
      {1, 80, 10, 1, 11, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("col " + std::to_string(c.col) + " length " + std::to_string(c.length));
    Screen s;
    s.moveTo(10, c.col);
    s.write(glyphs(c.length));
    EXPECT_EQ(s.at(c.startRow, c.startCol).glyph, 'x');
    if (c.startRow == 11) {
      EXPECT_TRUE(rowBlank(s, 10));
    }
    EXPECT_EQ(s.row(), c.endRow);
    EXPECT_EQ(s.col(), c.endCol);
  }
}

TEST(ScreenFit, PendingWrapCountsAsColumnZero) {
  Screen s;
  s.moveTo(25, 80);
  s.write("a");
  ASSERT_TRUE(s.pendingWrap());
  // Counting the pending cursor as column 80 would add a second scroll and push 'a' up to row 23.
  s.write(glyphs(80, 'b'));  // 0 + 80 - 1 = 79 fits: no extra new line
  EXPECT_EQ(s.at(24, 80).glyph, 'a');
  EXPECT_EQ(cellText(s, 25, 1, 80), glyphs(80, 'b'));
}

TEST(ScreenText, EmptyTextsAndControlBytes) {
  Screen s;
  s.moveTo(25, 80);
  s.write("a");
  const std::uint64_t before = s.revision();
  // An empty text must not carry out the pending wrap or change the revision.
  s.write("");
  EXPECT_TRUE(s.pendingWrap());
  EXPECT_EQ(s.revision(), before);

  Screen t;
  t.moveTo(25, 1);
  t.write("z");
  t.moveTo(25, 1);
  t.write("");
  t.newLine();  // an empty line at row 25 scrolls once
  EXPECT_EQ(t.at(24, 1).glyph, 'z');

  Screen u;
  u.moveTo(3, 1);
  // The explicit length keeps the trailing zero byte. All four bytes are stored as glyphs, so none
  // of them rings, breaks the line or ends the text.
  u.write(std::string("\x07\x0A\x0D\x00", 4));
  EXPECT_EQ(u.at(3, 1).glyph, 0x07);
  EXPECT_EQ(u.at(3, 2).glyph, 0x0A);
  EXPECT_EQ(u.at(3, 3).glyph, 0x0D);
  EXPECT_EQ(u.at(3, 4).glyph, 0x00);
  EXPECT_EQ(u.row(), 3);
  EXPECT_EQ(u.col(), 5);
}

TEST(ScreenColor, AttributeBytes) {
  struct Case {
    int fg, bg;
    std::uint8_t attr;
  };
  // The byte is the low four bits of fg, the low three bits of bg shifted left by 4, and 0x80 when
  // fg is 16 or more. For 23 on 0 that gives 0x80 + 7 = 0x87; for 7 on 9 the background becomes 1,
  // giving 0x17.
  const Case cases[] = {{31, 15, 0xFF}, {8, 7, 0x78}, {4, 0, 0x04}, {23, 0, 0x87}, {7, 9, 0x17}};
  for (const Case& c : cases) {
    Screen s;
    s.setColor(c.fg, c.bg);
    EXPECT_EQ(s.currentAttribute(), c.attr) << c.fg << " on " << c.bg;
  }
  Screen s;
  s.setColor(4, 2);
  s.setForeground(26);
  EXPECT_EQ(s.currentAttribute(), 0xAA);  // blinking 10 on 2
}

TEST(ScreenColor, ClearAndScrollUseCurrentAttribute) {
  Screen s;
  s.setColor(8, 7);
  s.clear();
  for (const Cell& cell : s.cells()) ASSERT_EQ(cell, (Cell{0x20, 0x78}));
  s.setColor(1, 4);
  s.moveTo(25, 1);
  // The scroll fills only the new bottom row with the current colour; rows that move up keep
  // theirs.
  s.newLine();
  EXPECT_EQ(commonAttribute(s, 25, 1, 80), 0x41);
  EXPECT_EQ(commonAttribute(s, 24, 1, 80), 0x78);
}

TEST(ScreenRange, OutOfRangeArgumentsFailWithFive) {
  Screen s;
  s.moveTo(7, 9);
  const std::function<void()> bad[] = {
      [&] { s.setColor(32, 0); }, [&] { s.setColor(7, 16); }, [&] { s.setColor(-1, 0); },
      [&] { s.setForeground(32); }, [&] { s.moveTo(0, 1); }, [&] { s.moveTo(26, 1); },
      [&] { s.moveTo(1, 0); }, [&] { s.moveTo(1, 81); },
  };
  for (const auto& action : bad) EXPECT_EQ(failureOf(action), 5);
  // A refused call changes nothing: cursor and colour are still as they were before the first bad
  // argument.
  EXPECT_EQ(s.row(), 7);
  EXPECT_EQ(s.col(), 9);
  EXPECT_EQ(s.currentAttribute(), 0x07);
}

// The two identical calls must stay separate statements, since a loop or helper would turn them
// into one call site with one location.
TEST(ScreenRange, DistinctCallSitesGiveDistinctLocations) {
  Screen s;
  int first = 0;
  int second = 0;
  try {
    s.moveTo(0, 0);
  } catch (const RunFailure& f) {
    first = f.location;
  }
  try {
    s.moveTo(0, 0);
  } catch (const RunFailure& f) {
    second = f.location;
  }
  EXPECT_GT(first, 0);
  EXPECT_GT(second, 0);
  EXPECT_NE(first, second);
}

TEST(ScreenMode, TextModeKeepsCellsAndCursor) {
  Screen s;
  s.setColor(14, 1);
  s.moveTo(5, 6);
  s.write("hi");
  s.setCursorVisible(true);
  const auto cells = s.cells();
  s.setTextMode();
  EXPECT_EQ(s.cells(), cells);
  EXPECT_EQ(s.row(), 5);
  EXPECT_EQ(s.col(), 8);
  EXPECT_EQ(s.currentAttribute(), 0x07);
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_TRUE(s.cursorShown());
}

TEST(ScreenCursor, StepBackCrossesRowsAndPendingWrap) {
  Screen s;
  s.moveTo(25, 80);
  s.put("a");
  // Stepping back from a pending wrap only cancels it, so the cursor returns to column 80 of the
  // same row. From column 1 it goes to column 80 of the row above, and at row 1, column 1 it stays
  // put.
  s.stepBack();
  EXPECT_FALSE(s.pendingWrap());
  EXPECT_EQ(s.col(), 80);
  s.moveTo(4, 1);
  s.stepBack();
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.col(), 80);
  s.moveTo(1, 1);
  s.stepBack();
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
}

}  // namespace
