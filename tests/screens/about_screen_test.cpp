/*
 * Checks the about message twice: first as stored text, for line widths, word filling and wording,
 * then as drawn by AboutScreen::show on a fake terminal. The text tests reach the message by
 * screen row through lineOf and split it with wordsOf, so spacing is tested apart from wording.
 * The screen tests feed keys in advance, run show in process, and compare the captured cells with
 * the same stored lines and with the colours bandOf gives.
 */
#include "screens/about_screen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/board.h"
#include "support/fake_terminal.h"
#include "support/screen_picture.h"

namespace {

using AboutScreen::aboutMessage;

// Screen row 2 holds the message's first line, so row 21 reads index 19. A row outside the message
// throws from at() instead of reading past the end.
std::string_view lineOf(int row) { return aboutMessage.at(row - 2); }

// Row 16 ends a paragraph yet still fills the whole width, so it belongs here; rows 10 and 19 are
// shorter and have their own checks.
const int kFullRows[] = {2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 18};
const int kParagraphEnds[] = {10, 16, 19};

std::vector<std::string> wordsOf(std::string_view line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < line.size()) {
    if (line[start] == ' ') {
      ++start;
      continue;
    }
    // For the last word find gives npos, which min cuts down to the line's length. Runs of spaces
    // are skipped above, so a doubled space never yields an empty word.
    const std::size_t end = std::min(line.find(' ', start), line.size());
    words.emplace_back(line.substr(start, end - start));
    start = end;
  }
  return words;
}

// The paragraphs as running text, single spaces between the words.
std::string paragraphText(int firstRow, int lastRow) {
  std::string text;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (const std::string& word : wordsOf(lineOf(row))) text += (text.empty() ? "" : " ") + word;
  }
  return text;
}

TEST(AboutMessage, LineGeometry) {
  for (int row : kFullRows) EXPECT_EQ(lineOf(row).size(), 75u) << "row " << row << ": " << lineOf(row);
  EXPECT_EQ(lineOf(10).size(), 48u);
  EXPECT_EQ(lineOf(19).size(), 70u);
  for (int row : {11, 17, 20}) EXPECT_EQ(lineOf(row), "") << row;
  // The signature: two characters at columns 40-41, nothing before them.
  EXPECT_EQ(lineOf(21).size(), 41u);
  // Index 39 is column 40. With a length of 41 and no space from there on, exactly two characters
  // remain.
  EXPECT_EQ(lineOf(21).find_first_not_of(' '), 39u);
  EXPECT_EQ(lineOf(21).substr(39).find(' '), std::string_view::npos);
}

TEST(AboutMessage, LinesEndOnAWordAndAreFilledOnlyByDoubledSpaces) {
  // Stops at row 19 because the signature row starts with spaces and would fail the check on the
  // first character.
  for (int row = 2; row <= 19; ++row) {
    const std::string_view line = lineOf(row);
    if (line.empty()) continue;
    SCOPED_TRACE(testing::Message() << "row " << row << ": " << line);
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
    EXPECT_EQ(line.find("   "), std::string_view::npos) << "at most a doubled space between words";
    for (char c : line) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(c))) << int(c);
  }
  // A full line holds as many words as fit: the next line's first word would
  // not have fitted with single spaces, so doubling was needed to fill it.
  const std::vector<int> rows = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 18, 19};
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    const int row = rows[i];
    // The row after 10 or 16 starts a new paragraph, so its first word says nothing about how well
    // this row was filled.
    if (row == 10 || row == 16) continue;
    std::string single;
    for (const std::string& word : wordsOf(lineOf(row))) single += (single.empty() ? "" : " ") + word;
    const std::string next = wordsOf(lineOf(rows[i + 1])).front();
    // The 1 is the space before the next word: 70 characters and a word of 5 make 76, which does
    // not fit in 75.
    EXPECT_GT(single.size() + 1 + next.size(), 75u) << "row " << row << " could have taken \"" << next << "\"";
  }
}

TEST(AboutMessage, NamesTheGroupTheBoardAndWhereToAsk) {
  const std::string first = paragraphText(2, 10);
  const std::string second = paragraphText(12, 16);
  EXPECT_NE(first.find("ZaNK"), std::string::npos);
  EXPECT_NE(first.find(std::string(boardName)), std::string::npos);
  EXPECT_NE(second.find(" " + std::string(boardShortName)), std::string::npos);
  EXPECT_NE(second.find("password"), std::string::npos);

  // The acronym, in quotes, spells the group's name by its initials.
  const std::size_t open = first.find('"');
  // If there is no quote at all, open + 1 wraps to 0 and this search fails too, so the one
  // assertion below covers both quotes.
  const std::size_t close = first.find('"', open + 1);
  ASSERT_NE(close, std::string::npos);
  std::string initials;
  for (const std::string& word : wordsOf(first.substr(open + 1, close - open - 1))) initials += word.front();
  EXPECT_EQ(initials, "ZaNK");

  // Lower case, but for the names, the acronym's initials and whole words in
  // capitals for emphasis.
  std::string rest = first + " " + second + " " + paragraphText(18, 19);
  for (const std::string& name : {std::string(boardName), std::string("ZaNK")}) {
    for (std::size_t at; (at = rest.find(name)) != std::string::npos;) rest.erase(at, name.size());
  }
  const std::string acronym = first.substr(open, close - open + 1);
  // The names are already gone from rest, so the quoted text must contain neither of them;
  // otherwise find gives npos and erase throws.
  rest.erase(rest.find(acronym), acronym.size());
  int emphasis = 0;
  for (const std::string& word : wordsOf(rest)) {
    bool upper = false, lower = false;
    for (char c : word) {
      upper = upper || std::isupper(static_cast<unsigned char>(c));
      lower = lower || std::islower(static_cast<unsigned char>(c));
    }
    EXPECT_FALSE(upper && lower) << word;
    // Counts words with capitals only from three characters up, so a lone "I" does not pass for
    // emphasis.
    emphasis += upper && word.size() >= 3;
  }
  EXPECT_GE(emphasis, 1);
}

// The message on the screen, with its prompt waiting for the key.
Screen aboutWaiting(FakeTerminal& terminal) {
  // The key must be queued before the run. Since the prompt is erased once a key arrives, the
  // picture comes from the last frame that still showed it, not from the final screen.
  terminal.then({keys::Enter});
  const RunResult r = runInProcess(terminal, [](Console& console, OutputFile&) {
    AboutScreen::show(console);
    endRun();
  });
  EXPECT_EQ(r.exitStatus, 0);
  return lastFrameShowing(terminal, 23, 30, "hIt·eNTeR·oR·dIe");
}

// The colour each column of a row shows, as the bands fix it.
int bandOf(int row, int col) {
  if (col <= 2) return 15;
  if (col <= 5) return 7;
  // Row 10 is only 48 characters long and stays dark grey to its end, with no brighter band on the
  // right.
  if (row == 10) return 8;
  // The right-hand bands move in with the shorter line: 63-65 are light grey and 66-70 white,
  // against 71-73 and 74-75 on a full row.
  if (row == 19) return col <= 62 ? 8 : col <= 65 ? 7 : 15;
  return col <= 70 ? 8 : col <= 73 ? 7 : 15;
}

TEST(AboutScreen, EveryCharacterInItsBandsColour) {
  FakeTerminal terminal;
  const Screen s = aboutWaiting(terminal);
  for (int row = 2; row <= 19; ++row) {
    const std::string_view line = lineOf(row);
    if (line.empty()) continue;
    EXPECT_EQ(cellText(s, row, 1, static_cast<int>(line.size())), line) << "row " << row;
    std::string wrong;
    for (int col = 1; col <= static_cast<int>(line.size()); ++col) {
      // A space shows no foreground colour, so its attribute is left out of the comparison.
      if (line[col - 1] == ' ') continue;
      if (s.at(row, col).attr != bandOf(row, col)) wrong += " " + std::to_string(col);
    }
    EXPECT_EQ(wrong, "") << "row " << row << " off its bands at columns";
  }
  // Full lines change colour at the same columns, inside words too.
  EXPECT_EQ(commonAttribute(s, 4, 1, 2), 0x0F);
  EXPECT_EQ(cellText(s, 10, 49, 32), std::string(32, ' '));
  EXPECT_EQ(commonAttribute(s, 19, 66, 5), 0x0F);
  EXPECT_EQ(commonAttribute(s, 19, 63, 3), 0x07);
  EXPECT_EQ(cellText(s, 21, 40, 2), std::string(lineOf(21).substr(39)));
  EXPECT_EQ(commonAttribute(s, 21, 40, 2), 0x08);
}

TEST(AboutScreen, BlankRowsAndColumnsAndThePrompt) {
  FakeTerminal terminal;
  const Screen s = aboutWaiting(terminal);
  for (int row : {1, 11, 17, 20, 22, 24, 25}) EXPECT_EQ(cellText(s, row, 1, 80), std::string(80, ' ')) << row;
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(cellText(s, row, 76, 5), "     ") << row;
  EXPECT_EQ(cellText(s, 21, 1, 39), std::string(39, ' '));
  // Dark grey words, blinking light-grey dots.
  expectPicture(s, 23, {"                             hIt·eNTeR·oR·dIe"},
                {"                             tttdtttttdttdttt"}, {{'t', 0x08}, {'d', 0x87}});
}

TEST(AboutScreen, ReturnsAfterOneKeyWithThePromptErased) {
  FakeTerminal terminal;
  // Two keys go in and show may take only the first; the 'y' must still be there for pollKey. The
  // first is not Enter, so another key has to end the wait as well.
  terminal.then({Key::character('z'), Key::character('y')});
  std::string left = "unset";
  const RunResult r = runInProcess(terminal, [&](Console& console, OutputFile&) {
    AboutScreen::show(console);
    left = console.pollKey();
    endRun();
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(left, "y");
  EXPECT_EQ(commonAttribute(r.screen, 23, 30, 16), 0x00);
}

}  // namespace
