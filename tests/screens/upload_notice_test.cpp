/*
 * Checks the upload notice both while it waits for a key and after the key has come.
 * noticeWaitingForKey() runs the notice to its end with a key already queued, then picks an
 * earlier frame that still shows the prompt. The expected text and colours of the board's name and
 * number are built from the shared constants, so they follow a change to either.
 */
#include "screens/upload_notice.h"

#include <gtest/gtest.h>

#include <string>

#include "common/board.h"
#include "support/fake_terminal.h"
#include "support/screen_picture.h"

namespace {

// W white, r red, L light red, p the prompt's red text, d its blinking light-red dots.
const ColourLegend kLegend = {{'W', 0x0F}, {'r', 0x04}, {'L', 0x0C}, {'p', 0x04}, {'d', 0x8C}};

// The notice as it stands while its prompt waits for the key.
Screen noticeWaitingForKey(std::string_view shownFileName) {
  FakeTerminal terminal;
  terminal.then({keys::Enter});
  const RunResult result =
      runInProcess(terminal, [&](Console& console, OutputFile&) { UploadNotice::show(console, shownFileName); });
  // The callback returns without calling endRun(), and that must count as a normal exit. The
  // single blocking read shows that one key is enough.
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(terminal.blockingReads, 1);
  // The final screen won't do here, because the prompt is blacked out once the key is read.
  return lastFrameShowing(terminal, 12, 29, "hIt·eNTeR·oR·dIe");
}

// Columns count from 1, so padTo(26, text) puts 25 blanks before the text. A col below 1 would
// turn into a huge length.
std::string padTo(int col, std::string_view text) { return std::string(col - 1, ' ') + std::string(text); }

// The board name's capitals and apostrophes in light red, its other letters red.
std::string boardNameColours() {
  std::string colours;
  // Anything that is neither a space, a capital nor an apostrophe counts as red: "Bob's" would
  // give "LrrLr".
  for (char c : boardName) colours += c == ' ' ? ' ' : ((c >= 'A' && c <= 'Z') || c == '\'') ? 'L' : 'r';
  return colours;
}

// The number's digits white, each space between its groups a red "^".
std::string boardNumberShown() {
  std::string shown(boardNumber);
  // One character replaces one, so the text keeps the length of boardNumberColours(): "12 34"
  // becomes "12^34" over "WWrWW".
  for (char& c : shown) c = c == ' ' ? '^' : c;
  return shown;
}
std::string boardNumberColours() {
  std::string colours;
  for (char c : boardNumber) colours += c == ' ' ? 'r' : 'W';
  return colours;
}

TEST(UploadNotice, NamesTheFileTheBoardAndItsNumberAboveThePrompt) {
  const Screen screen = noticeWaitingForKey("ZaNK-aPP.MDR");
  const std::string to = "to " + std::string(boardShortName) + " along with a";
  const std::string rows[] = {
      padTo(26, "now upload ZaNK-aPP.MDR"),
      padTo(28, to),
      padTo(28, "sample if requested"),
      "",
      "",
      padTo(28, boardName),
      padTo(31, boardNumberShown()),
      "",
      padTo(29, "hIt·eNTeR·oR·dIe"),
  };
  const std::string colours[] = {
      padTo(26, std::string(23, 'W')),
      padTo(28, std::string(to.size(), 'W')),
      padTo(28, std::string(19, 'W')),
      "",
      "",
      padTo(28, boardNameColours()),
      padTo(31, boardNumberColours()),
      "",
      padTo(29, "pppdpppppdppdppp"),
  };
  expectPicture(screen, 1, {"", "", ""}, {"", "", ""}, kLegend);
  // The 9 must match the number of entries in both arrays. With the three blank rows before and
  // the 13 after, all 25 rows are covered.
  expectPicture(screen, 4, {rows, rows + 9}, {colours, colours + 9}, kLegend);
  expectPicture(screen, 13, std::vector<std::string_view>(13, ""), std::vector<std::string_view>(13, ""), kLegend);
}

TEST(UploadNotice, DiffersBetweenRolesOnlyInTheFileName) {
  const Screen modder = noticeWaitingForKey("ZaNK-aPP.MDR");
  const Screen artist = noticeWaitingForKey("ZaNK-aPP.aRT");
  EXPECT_EQ(cellText(artist, 4, 26, 23), "now upload ZaNK-aPP.aRT");
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      // The name starts after the 11 characters of "now upload ", at 26 + 11 = 37, and its 12
      // characters end at 48. Both names have that length, so nothing beside them shifts.
      if (row == 4 && col >= 37 && col <= 48) continue;
      EXPECT_EQ(modder.at(row, col), artist.at(row, col)) << "row " << row << " column " << col;
    }
  }
}

TEST(UploadNotice, ThePromptIsGoneOnceAKeyIsPressed) {
  FakeTerminal terminal;
  terminal.then({keys::Esc});
  const RunResult result =
      runInProcess(terminal, [](Console& console, OutputFile&) { UploadNotice::show(console, "ZaNK-aPP.WRT"); });
  EXPECT_EQ(result.exitStatus, 0);
  // Here the final screen is the one wanted: the prompt's 16 cells are black on black, while the
  // notice above stays.
  EXPECT_EQ(commonAttribute(result.screen, 12, 29, 16), 0x00);
  EXPECT_EQ(cellText(result.screen, 4, 26, 23), "now upload ZaNK-aPP.WRT");
}

}  // namespace
