#include "screens/title_screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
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
  // Z, N and K are upper case: shaded from row 5 to row 13 under a top edge.
  // The Z's and the K's edge runs on over the side stroke; the N's right half
  // is junction work whose edge breaks where its upper counter opens.
  for (int c : {8, 42, 59}) {
    EXPECT_TRUE(stands(s, c, 5, kMain)) << c;
    EXPECT_TRUE(stands(s, c, 13, kMain)) << c;
    EXPECT_EQ(commonAttribute(s, 4, c + 1, 9), kGreenOnBlack) << c;
  }
  for (int c : {8, 59}) {
    EXPECT_TRUE(stands(s, c, 5, kSide)) << c;
    EXPECT_EQ(cellTextUtf8(s, 4, c + 1, 14), joinedTop) << c;
  }
  EXPECT_EQ(cellTextUtf8(s, 4, 43, 14), "▄▄▄▄▄▄▄▄▄ ▄██▄");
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

// The N's right half, columns 53-56 beside the stem: a diagonal from the top
// of the stem down to the foot of a post standing the full height. Its two
// counters, above and below the diagonal, are panel open to the rim: a
// counter closed under the top edge would read as the bowl of an R.
TEST(TitleScreen, TheNsDiagonalLeavesBothCountersOpen) {
  const Screen s = titleScreen();
  auto green = [&](int row, int col) { return s.at(row, col).attr == kGreenOnBlack && glyph(s, row, col) != " "; };
  auto panel = [&](int row, int col) { return s.at(row, col).attr == kDarkGreyOnBlack && glyph(s, row, col) == "█"; };
  for (int row = 4; row <= 14; ++row) EXPECT_TRUE(green(row, 56)) << "post, row " << row;
  // The diagonal: on every row a green cell left of the post, never further
  // left than on the row above, from beside the stem's top to beside the foot.
  int previous = 53;
  for (int row = 4; row <= 14; ++row) {
    int first = 53;
    while (first < 56 && !green(row, first)) ++first;
    EXPECT_LT(first, 56) << "no diagonal on row " << row;
    EXPECT_GE(first, previous) << "row " << row;
    previous = first;
  }
  EXPECT_TRUE(green(4, 53));
  EXPECT_TRUE(green(14, 55));

  // Every cell off the diagonal is panel, and reaches the top or the foot row
  // through panel cells.
  constexpr int kTop = 4, kFoot = 14, kLeft = 53, kRight = 55;
  bool reached[kFoot + 1][kRight + 1] = {};
  std::vector<std::pair<int, int>> todo;
  for (int col = kLeft; col <= kRight; ++col) {
    for (int row : {kTop, kFoot}) {
      if (panel(row, col)) todo.emplace_back(row, col);
    }
  }
  std::set<int> openEnds;
  while (!todo.empty()) {
    const auto [row, col] = todo.back();
    todo.pop_back();
    if (row < kTop || row > kFoot || col < kLeft || col > kRight || reached[row][col] || !panel(row, col)) continue;
    reached[row][col] = true;
    if (row == kTop || row == kFoot) openEnds.insert(row);
    for (auto [dr, dc] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) todo.emplace_back(row + dr, col + dc);
  }
  for (int row = kTop; row <= kFoot; ++row) {
    for (int col = kLeft; col <= kRight; ++col) {
      if (green(row, col)) continue;
      EXPECT_TRUE(panel(row, col)) << row << "," << col;
      EXPECT_TRUE(reached[row][col]) << "closed counter at " << row << "," << col;
    }
  }
  EXPECT_EQ(openEnds, (std::set<int>{kTop, kFoot}));
  // The upper counter opens into the rim: the row above is the panel's edge.
  EXPECT_EQ(cellTextUtf8(s, 3, 54, 2), "▄▄");
  EXPECT_EQ(commonAttribute(s, 3, 54, 2), 0x78);
}

// Every cell of the logo rows, frame included. W white, w light grey, d dark
// grey (on black), g green on black (edges and junctions), L light green on
// green, D dark grey on green (the shaded strokes).
TEST(TitleScreen, LetterArtCellByCell) {
  // clang-format off
  expectPicture(titleScreen(), 4,
                {
                    "    ███ ▄▄▄▄▄▄▄▄▄ ▄▄▄▄ ██████████████████ ▄▄▄▄▄▄▄▄▄ ▄██▄ █ ▄▄▄▄▄▄▄▄▄ ▄▄▄▄ ███",
                    "    ███  ▓▓▓▓▓▓▓  █ ▓  ██████████████████  ▓▓▓▓▓▓▓  ██████  ▓▓▓▓▓▓▓  █ ▓  ███",
                    "    ███ ▀▀▀▀▀▀▀▀▀   ▒  █ ▄▄▄▄▄▄▄▄▄ ▄▄▄▄██  ▒▒▒▒▒▒▒  ██████  ▒▒▒▒▒▒▒  ███▀████",
                    "    ██████████████  ░  █  ░░░░░░░  █ ░  █  ░░░░░░░  ██████  ░░░░░░░  ████████",
                    "    ██████████████     █ ▀▀▀▀▀▀▀▀▀      █           ██████           ████████",
                    "    ███ ▄▄▄▄▄▄▄▄▄ ▀▀▀▀██ ▄▄▄▄▄▄▄▄▄ ▄ ░  █  ░░░░░░░  ██████  ░░░░░░░  ████████",
                    "    ███  ▒▒▒▒▒▒▒  ██████  ▒▒▒▒▒▒▒ ▐  ▒  █  ▒▒▒▒▒▒▒  ██████  ▒▒▒▒▒▒▒  ████████",
                    "    ███  ▓▓▓▓▓▓▓  ██████  ▓▓▓▓▓▓▓ ▐  ▓  █  ▓▓▓▓▓▓▓  ██████  ▓▓▓▓▓▓▓  ████████",
                    "    ███  ███████  ▄▄▄▄██  ███████ ▐  █  █  ███████  ██████  ███████  ███▄████",
                    "    ███   █ ■█▀   █ ▄  █   █ ■█▀  ▐  ■  █   █ ■█▀   ██████   █ ■█▀   █ ▄  ███",
                    "    ███ ▀▀▀▀▀▀▀▀▀ ▀▀▀▀ █ ▀▀▀▀▀▀▀▀▀ ▀▀▀▀ █ ▀▀▀▀▀▀▀▀▀ ██▀▀██ ▀▀▀▀▀▀▀▀▀ ▀▀▀▀ ███",
                },
                {
                    "    Wwd ggggggggg gggg dddddddddddddddddd ggggggggg gddg d ggggggggg gggg dwW",
                    "    Wwd LLLLLLLLL gLLL dddddddddddddddddd LLLLLLLLL gddgdd LLLLLLLLL gLLL dwW",
                    "    Wwd ggggggggg  LLL d ggggggggg ggggdd LLLLLLLLL gddgdd LLLLLLLLL ggggddwW",
                    "    Wwdddddddddddd LLL d LLLLLLLLL gLLL d LLLLLLLLL ggdgdd LLLLLLLLL ggddddwW",
                    "    Wwdddddddddddd LLL d ggggggggg  LLL d LLLLLLLLL dgdgdd LLLLLLLLL gdddddwW",
                    "    Wwd ggggggggg ggggdd ggggggggg gDDD d DDDDDDDDD dgdgdd DDDDDDDDD ddddddwW",
                    "    Wwd DDDDDDDDD dddddd DDDDDDDDDd DDD d DDDDDDDDD dgggdd DDDDDDDDD gdddddwW",
                    "    Wwd DDDDDDDDD dddddd DDDDDDDDDd DDD d DDDDDDDDD ddggdd DDDDDDDDD ggddddwW",
                    "    Wwd DDDDDDDDD ggggdd DDDDDDDDDd DDD d DDDDDDDDD ddggdd DDDDDDDDD ggggddwW",
                    "    Wwd DDDDDDDDD gDDD d DDDDDDDDDd DDD d DDDDDDDDD ddggdd DDDDDDDDD gDDD dwW",
                    "    Wwd ggggggggg gggg d ggggggggg gggg d ggggggggg ddggdd ggggggggg gggg dwW",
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
