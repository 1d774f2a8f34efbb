#include "screens/title_screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/identity.h"
#include "support/fake_terminal.h"
#include "support/screen_picture.h"

namespace {

constexpr std::uint8_t kGreenOnBlack = 0x02;
constexpr std::uint8_t kDarkGreyOnBlack = 0x08;
constexpr int kCellStarts[] = {8, 25, 42, 59};

Screen titleScreen() {
  FakeTerminal terminal;
  return runInProcess(terminal,
                      [](Console& console, OutputFile&) {
                        TitleScreen::draw(console);
                        endRun();
                      })
      .screen;
}

std::string repeated(std::string_view glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

std::string glyph(const Screen& s, int row, int col) { return cellTextUtf8(s, row, col, 1); }
bool isStrokeCell(const Screen& s, int row, int col) { return backgroundOf(s.at(row, col).attr) == 2; }

// The shading of a stroke's inner columns by screen row (rows 5-12).
std::string shadeOf(int row) {
  switch (row) {
    case 5:
    case 11:
      return "▓";
    case 6:
    case 10:
      return "▒";
    case 7:
    case 9:
      return "░";
    case 8:
      return " ";
    default:
      return "█";
  }
}

struct Stroke {
  int offset;  // first column, from the cell's start
  int width;
};
constexpr Stroke kMain = {1, 9};
constexpr Stroke kSide = {12, 3};

// Whether the stroke stands on `row` of the cell at `c`; fails the test when
// only part of its columns are stroke cells.
bool stands(const Screen& s, int c, int row, Stroke stroke) {
  int cells = 0;
  for (int i = 0; i < stroke.width; ++i) cells += isStrokeCell(s, row, c + stroke.offset + i);
  EXPECT_TRUE(cells == 0 || cells == stroke.width) << "row " << row << " col " << c + stroke.offset;
  return cells == stroke.width;
}

TEST(TitleScreen, FrameAndPanelRim) {
  const Screen s = titleScreen();
  EXPECT_EQ(cellTextUtf8(s, 2, 5, 73), repeated("▄", 73));
  EXPECT_EQ(commonAttribute(s, 2, 5, 73), 0x0F);
  EXPECT_EQ(cellTextUtf8(s, 16, 5, 73), repeated("▀", 73));
  EXPECT_EQ(commonAttribute(s, 16, 5, 73), 0x0F);
  for (int row = 3; row <= 15; ++row) {
    for (int col : {5, 77}) {
      EXPECT_EQ(glyph(s, row, col), "█") << row << "," << col;
      EXPECT_EQ(s.at(row, col).attr, 0x0F) << row << "," << col;
    }
    for (int col : {6, 76}) {
      EXPECT_EQ(glyph(s, row, col), "█") << row << "," << col;
      EXPECT_EQ(s.at(row, col).attr, 0x07) << row << "," << col;
    }
  }
  // Light grey above dark grey on row 3, the reverse on row 15.
  EXPECT_EQ(cellTextUtf8(s, 3, 7, 69), repeated("▄", 69));
  EXPECT_EQ(cellTextUtf8(s, 15, 7, 69), repeated("▀", 69));
  EXPECT_EQ(commonAttribute(s, 3, 7, 69), 0x78);
  EXPECT_EQ(commonAttribute(s, 15, 7, 69), 0x78);
}

TEST(TitleScreen, OutsideTheFrameOnlyTheTwoTextLines) {
  const Screen s = titleScreen();
  const std::string blank(80, ' ');
  for (int row : {1, 19, 20, 21, 22, 23, 24, 25}) EXPECT_EQ(cellText(s, row, 1, 80), blank) << row;
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(cellText(s, row, 1, 4), "    ") << row;
    EXPECT_EQ(cellText(s, row, 78, 3), "   ") << row;
  }
  const std::string author = "coded by " + std::string(authorHandle);
  EXPECT_EQ(cellText(s, 17, 1, 80),
            std::string(24, ' ') + std::string(programTitle) + std::string(80 - 24 - programTitle.size(), ' '));
  EXPECT_EQ(cellText(s, 18, 1, 80), std::string(34, ' ') + author + std::string(80 - 34 - author.size(), ' '));
  EXPECT_EQ(commonAttribute(s, 17, 25, static_cast<int>(programTitle.size())), 0x08);
  EXPECT_EQ(commonAttribute(s, 18, 35, static_cast<int>(author.size())), 0x08);
}

TEST(TitleScreen, SeparatorsAndWallsStandInEveryLogoRow) {
  const Screen s = titleScreen();
  for (int row = 4; row <= 14; ++row) {
    for (int col : {7, 24, 41, 58, 75}) {
      EXPECT_EQ(glyph(s, row, col), "█") << row << "," << col;
      EXPECT_EQ(s.at(row, col).attr, kDarkGreyOnBlack) << row << "," << col;
    }
  }
}

TEST(TitleScreen, StrokesAreShadedByRowAndDripOnRow13) {
  const Screen s = titleScreen();
  for (int c : kCellStarts) {
    for (int row = 4; row <= 14; ++row) {
      SCOPED_TRACE(testing::Message() << "cell at " << c << ", row " << row);
      // Green backgrounds only in the stroke columns, and only on rows 5-13.
      for (int col = c; col <= c + 15; ++col) {
        const bool strokeColumn = (col >= c + 1 && col <= c + 9) || (col >= c + 12 && col <= c + 14);
        if (!strokeColumn || row == 4 || row == 14) {
          EXPECT_FALSE(isStrokeCell(s, row, col)) << "col " << col;
        }
      }
      if (row == 4 || row == 14) continue;
      const int fg = row <= 8 ? 10 : 8;
      for (Stroke stroke : {kMain, kSide}) {
        if (!stands(s, c, row, stroke)) continue;
        const int first = c + stroke.offset;
        const int last = first + stroke.width - 1;
        EXPECT_EQ(foregroundOf(s.at(row, first).attr), fg);
        EXPECT_EQ(commonAttribute(s, row, first, stroke.width), s.at(row, first).attr);
        EXPECT_EQ(glyph(s, row, first), " ");
        EXPECT_EQ(glyph(s, row, last), " ");
        for (int col = first + 1; col < last; ++col) {
          if (row <= 12) {
            EXPECT_EQ(glyph(s, row, col), shadeOf(row)) << "col " << col;
          } else {
            EXPECT_NE(std::string(" █■▀▄▐").find(glyph(s, row, col)), std::string::npos) << "drip at col " << col;
          }
        }
      }
    }
  }
}

TEST(TitleScreen, EveryStrokeHasGreenEdgesAboveAndBelow) {
  const Screen s = titleScreen();
  for (int c : kCellStarts) {
    for (Stroke stroke : {kMain, kSide}) {
      for (int row = 5; row <= 13; ++row) {
        const bool here = stands(s, c, row, stroke);
        const bool above = stands(s, c, row - 1, stroke);
        const bool below = row < 13 && stands(s, c, row + 1, stroke);
        for (int i = 0; i < stroke.width; ++i) {
          const int col = c + stroke.offset + i;
          SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
          // The main stroke's edges are plain half blocks; a side stroke may
          // end in a junction that carries full blocks.
          if (here && !above) {
            EXPECT_EQ(s.at(row - 1, col).attr, kGreenOnBlack);
            const std::string allowed = stroke.width == 9 ? "▄" : "▄█";
            EXPECT_NE(allowed.find(glyph(s, row - 1, col)), std::string::npos) << glyph(s, row - 1, col);
          }
          if (here && !below) {
            EXPECT_EQ(s.at(row + 1, col).attr, kGreenOnBlack);
            const std::string allowed = stroke.width == 9 ? "▀" : "▀█";
            EXPECT_NE(allowed.find(glyph(s, row + 1, col)), std::string::npos) << glyph(s, row + 1, col);
          }
        }
      }
    }
  }
}

TEST(TitleScreen, OpenGapsShowTheThinDarkLine) {
  const Screen s = titleScreen();
  int openRows = 0;
  for (int c : kCellStarts) {
    for (int row = 4; row <= 14; ++row) {
      SCOPED_TRACE(testing::Message() << "cell at " << c << ", row " << row);
      const bool bothStand = row >= 5 && row <= 13 && stands(s, c, row, kMain) && stands(s, c, row, kSide);
      const bool bridged = s.at(row, c + 11).attr == kGreenOnBlack && glyph(s, row, c + 11) != " ";
      const bool thinLine = glyph(s, row, c + 10) == "▐" && s.at(row, c + 10).attr == kDarkGreyOnBlack;
      if (bothStand && !bridged) {
        ++openRows;
        EXPECT_TRUE(thinLine);
        EXPECT_EQ(glyph(s, row, c + 11), " ");
        EXPECT_EQ(backgroundOf(s.at(row, c + 11).attr), 0);
      } else {
        EXPECT_FALSE(thinLine);
      }
      // A bridge over the gap leaves its first column black.
      if (bridged) {
        EXPECT_EQ(glyph(s, row, c + 10), " ");
      }
      // The cell's margins are never part of a letter.
      for (int col : {c, c + 15}) {
        const std::string g = glyph(s, row, col);
        EXPECT_TRUE((g == " " && backgroundOf(s.at(row, col).attr) == 0) ||
                    (g == "█" && s.at(row, col).attr == kDarkGreyOnBlack))
            << "margin col " << col;
      }
    }
  }
  EXPECT_GT(openRows, 0);
}

TEST(TitleScreen, SpellsZaNKInMixedCase) {
  const Screen s = titleScreen();
  const std::string joinedTop = "▄▄▄▄▄▄▄▄▄ ▄▄▄▄";
  // Z, N and K are upper case: shaded from row 5 to row 13 under a joined top
  // edge (the N's right post is junction work, so only Z and K show a side
  // stroke on row 5).
  for (int c : {8, 42, 59}) {
    EXPECT_TRUE(stands(s, c, 5, kMain)) << c;
    EXPECT_TRUE(stands(s, c, 13, kMain)) << c;
    EXPECT_EQ(cellTextUtf8(s, 4, c + 1, 14), joinedTop) << c;
    EXPECT_EQ(commonAttribute(s, 4, c + 1, 9), kGreenOnBlack) << c;
  }
  for (int c : {8, 59}) EXPECT_TRUE(stands(s, c, 5, kSide)) << c;
  // The a is lower case: the panel shows above it, its strokes start on row 7.
  for (int row : {4, 5}) {
    for (int col = 24; col <= 41; ++col) {
      EXPECT_EQ(glyph(s, row, col), "█") << row << "," << col;
      EXPECT_EQ(s.at(row, col).attr, kDarkGreyOnBlack) << row << "," << col;
    }
  }
  EXPECT_FALSE(stands(s, 25, 6, kMain));
  EXPECT_TRUE(stands(s, 25, 7, kMain) && stands(s, 25, 7, kSide));
  EXPECT_TRUE(stands(s, 25, 13, kMain));
  EXPECT_EQ(cellTextUtf8(s, 6, 26, 14), joinedTop);

  // Four different letters: no two cells show the same picture.
  std::set<std::string> pictures;
  for (int c : kCellStarts) {
    std::string picture;
    for (int row = 4; row <= 14; ++row) picture += cellText(s, row, c, 16);
    pictures.insert(picture);
  }
  EXPECT_EQ(pictures.size(), 4u);
}

// Every cell of the logo rows, frame included. W white, w light grey, d dark
// grey (on black), g green on black (edges and junctions), L light green on
// green, D dark grey on green (the shaded strokes).
TEST(TitleScreen, LetterArtCellByCell) {
  // clang-format off
  expectPicture(titleScreen(), 4,
                {
                    "    ███ ▄▄▄▄▄▄▄▄▄ ▄▄▄▄ ██████████████████ ▄▄▄▄▄▄▄▄▄ ▄▄▄▄ █ ▄▄▄▄▄▄▄▄▄ ▄▄▄▄ ███",
                    "    ███  ▓▓▓▓▓▓▓  █ ▓  ██████████████████  ▓▓▓▓▓▓▓  ██████  ▓▓▓▓▓▓▓  █ ▓  ███",
                    "    ███ ▀▀▀▀▀▀▀▀▀   ▒  █ ▄▄▄▄▄▄▄▄▄ ▄▄▄▄██  ▒▒▒▒▒▒▒  █▄████  ▒▒▒▒▒▒▒  ███▀████",
                    "    ██████████████  ░  █  ░░░░░░░  █ ░  █  ░░░░░░░  ▀█▄███  ░░░░░░░  ████████",
                    "    ██████████████     █ ▀▀▀▀▀▀▀▀▀      █           █▀████           ████████",
                    "    ███ ▄▄▄▄▄▄▄▄▄ ▀▀▀▀██ ▄▄▄▄▄▄▄▄▄ ▄ ░  █  ░░░░░░░  ██▀███  ░░░░░░░  ████████",
                    "    ███  ▒▒▒▒▒▒▒  ██████  ▒▒▒▒▒▒▒ ▐  ▒  █  ▒▒▒▒▒▒▒  ██████  ▒▒▒▒▒▒▒  ████████",
                    "    ███  ▓▓▓▓▓▓▓  ██████  ▓▓▓▓▓▓▓ ▐  ▓  █  ▓▓▓▓▓▓▓  ██████  ▓▓▓▓▓▓▓  ████████",
                    "    ███  ███████  ▄▄▄▄██  ███████ ▐  █  █  ███████  ██████  ███████  ███▄████",
                    "    ███   █ ■█▀   █ ▄  █   █ ■█▀  ▐  ■  █   █ ■█▀   ██████   █ ■█▀   █ ▄  ███",
                    "    ███ ▀▀▀▀▀▀▀▀▀ ▀▀▀▀ █ ▀▀▀▀▀▀▀▀▀ ▀▀▀▀ █ ▀▀▀▀▀▀▀▀▀ ███▀██ ▀▀▀▀▀▀▀▀▀ ▀▀▀▀ ███",
                },
                {
                    "    Wwd ggggggggg gggg dddddddddddddddddd ggggggggg gggg d ggggggggg gggg dwW",
                    "    Wwd LLLLLLLLL gLLL dddddddddddddddddd LLLLLLLLL gddgdd LLLLLLLLL gLLL dwW",
                    "    Wwd ggggggggg  LLL d ggggggggg ggggdd LLLLLLLLL ggdgdd LLLLLLLLL ggggddwW",
                    "    Wwdddddddddddd LLL d LLLLLLLLL gLLL d LLLLLLLLL ggggdd LLLLLLLLL ggddddwW",
                    "    Wwdddddddddddd LLL d ggggggggg  LLL d LLLLLLLLL dgggdd LLLLLLLLL gdddddwW",
                    "    Wwd ggggggggg ggggdd ggggggggg gDDD d DDDDDDDDD ddggdd DDDDDDDDD ddddddwW",
                    "    Wwd DDDDDDDDD dddddd DDDDDDDDDd DDD d DDDDDDDDD dddgdd DDDDDDDDD gdddddwW",
                    "    Wwd DDDDDDDDD dddddd DDDDDDDDDd DDD d DDDDDDDDD dddgdd DDDDDDDDD ggddddwW",
                    "    Wwd DDDDDDDDD ggggdd DDDDDDDDDd DDD d DDDDDDDDD dddgdd DDDDDDDDD ggggddwW",
                    "    Wwd DDDDDDDDD gDDD d DDDDDDDDDd DDD d DDDDDDDDD dddgdd DDDDDDDDD gDDD dwW",
                    "    Wwd ggggggggg gggg d ggggggggg gggg d ggggggggg dddgdd ggggggggg gggg dwW",
                },
                {{'W', 0x0F}, {'w', 0x07}, {'d', 0x08}, {'g', 0x02}, {'L', 0x2A}, {'D', 0x28}});
  // clang-format on
}

// What a user sees in a cell: its glyph, and its colours where they show (a
// blank shows only its background).
bool looksTheSame(const Cell& a, const Cell& b) {
  if (a.glyph != b.glyph) return false;
  return a.glyph == ' ' ? backgroundOf(a.attr) == backgroundOf(b.attr) : a.attr == b.attr;
}

TEST(TitleScreen, DrawnAgainOverAnotherScreenGivesTheSamePicture) {
  const Screen first = titleScreen();
  // The colours each caller leaves behind: the about screen's prompt (0 on
  // 0), the role menu's items (4 or 8 on 0), the start of the run (7 on 0).
  for (int fg : {0, 4, 8, 7}) {
    FakeTerminal terminal;
    const RunResult again = runInProcess(terminal, [&](Console& console, OutputFile&) {
      console.moveTo(20, 30);
      console.writeLine("left over from the screen before");
      console.setColor(fg, 0);
      TitleScreen::draw(console);
      endRun();
    });
    for (int row = 1; row <= kRows; ++row) {
      for (int col = 1; col <= kCols; ++col) {
        EXPECT_TRUE(looksTheSame(again.screen.at(row, col), first.at(row, col)))
            << "after colour " << fg << " at " << row << "," << col;
      }
    }
  }
}

}  // namespace
