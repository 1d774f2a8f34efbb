#include "screens/title_screen.h"

#include <span>
#include <string>

#include "common/colors.h"
#include "common/identity.h"
#include "common/segments.h"

namespace TitleScreen {

namespace {


constexpr Segment kOuterFrame[] = {
    {2, 5, kWhite, kBlack, "▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄"},
    {3, 5, kWhite, kBlack, "█                                                                       █"},
    {4, 5, kWhite, kBlack, "█                                                                       █"},
    {5, 5, kWhite, kBlack, "█                                                                       █"},
    {6, 5, kWhite, kBlack, "█                                                                       █"},
    {7, 5, kWhite, kBlack, "█                                                                       █"},
    {8, 5, kWhite, kBlack, "█                                                                       █"},
    {9, 5, kWhite, kBlack, "█                                                                       █"},
    {10, 5, kWhite, kBlack, "█                                                                       █"},
    {11, 5, kWhite, kBlack, "█                                                                       █"},
    {12, 5, kWhite, kBlack, "█                                                                       █"},
    {13, 5, kWhite, kBlack, "█                                                                       █"},
    {14, 5, kWhite, kBlack, "█                                                                       █"},
    {15, 5, kWhite, kBlack, "█                                                                       █"},
    {16, 5, kWhite, kBlack, "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀"},
};

constexpr Segment kInnerFrame[] = {
    {3, 6, kLightGrey, kBlack, "█                                                                     █"},
    {4, 6, kLightGrey, kBlack, "█                                                                     █"},
    {5, 6, kLightGrey, kBlack, "█                                                                     █"},
    {6, 6, kLightGrey, kBlack, "█                                                                     █"},
    {7, 6, kLightGrey, kBlack, "█                                                                     █"},
    {8, 6, kLightGrey, kBlack, "█                                                                     █"},
    {9, 6, kLightGrey, kBlack, "█                                                                     █"},
    {10, 6, kLightGrey, kBlack, "█                                                                     █"},
    {11, 6, kLightGrey, kBlack, "█                                                                     █"},
    {12, 6, kLightGrey, kBlack, "█                                                                     █"},
    {13, 6, kLightGrey, kBlack, "█                                                                     █"},
    {14, 6, kLightGrey, kBlack, "█                                                                     █"},
    {15, 6, kLightGrey, kBlack, "█                                                                     █"},
};

// The dark-grey panel around the letters, columns 7-75. The spaces are the
// black plate each letter stands on; "█" fills what a letter leaves empty
// (and the whole cell above the lower-case a); "▐" is the thin line down the
// open gap between a letter's two strokes.
constexpr Segment kPanelMask[] = {
    {4, 7, kDarkGrey, kBlack, "█                ██████████████████            ██  █                █"},
    {5, 7, kDarkGrey, kBlack, "█                ██████████████████           ██████                █"},
    {6, 7, kDarkGrey, kBlack, "█                █           ██████           ██████           ██████"},
    {7, 7, kDarkGrey, kBlack, "████████████     █                █           ██████           ██████"},
    {8, 7, kDarkGrey, kBlack, "████████████     █                █           ██████           ██████"},
    {9, 7, kDarkGrey, kBlack, "█           ██████                █           ██████           ██████"},
    {10, 7, kDarkGrey, kBlack, "█           ██████          ▐     █           ██████           ██████"},
    {11, 7, kDarkGrey, kBlack, "█           ██████          ▐     █           ██████           ██████"},
    {12, 7, kDarkGrey, kBlack, "█           ██████          ▐     █           ██████           ██████"},
    {13, 7, kDarkGrey, kBlack, "█                █          ▐     █           ██████                █"},
    {14, 7, kDarkGrey, kBlack, "█                █                █           ██████                █"},
};

// Light grey above dark grey on row 3, the reverse on row 15: with the two
// frames, a light-grey rim half a row thick around the panel.
constexpr Segment kPanelEdges[] = {
    {3, 7, kDarkGrey, kLightGrey, "▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄"},
    {15, 7, kDarkGrey, kLightGrey, "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀"},
};

// clang-format off
// The letters in cells of 16 columns from 8, 25, 42 and 59: the main stroke
// in columns 1-9 of a cell, the side stroke in 12-14. Per letter, edges and
// junctions first (green on black), then the stroke rows, shaded by screen
// row from light green down to dark grey and dripping on row 13.
// Z: the top bar, the right stroke stepping down corner to corner into the left
// one, and the bottom bar, the only stroke at the lower right.
constexpr Segment kLetterZ[] = {
    {4, 9, kGreen, kBlack, "▄▄▄▄▄▄▄▄▄ ▄▄▄▄"},
    {5, 19, kGreen, kBlack, "█"},
    {6, 9, kGreen, kBlack, "▀▀▀▀▀▀▀▀▀"},
    {9, 9, kGreen, kBlack, "▄▄▄▄▄▄▄▄▄"},
    {9, 19, kGreen, kBlack, "▀▀▀▀"},
    {12, 19, kGreen, kBlack, "▄▄▄▄"},
    {13, 19, kGreen, kBlack, "█"},
    {14, 9, kGreen, kBlack, "▀▀▀▀▀▀▀▀▀ ▀▀▀▀"},
    {5, 9, kLightGreen, kGreen, " ▓▓▓▓▓▓▓ "}, {5, 20, kLightGreen, kGreen, " ▓ "},
    {6, 20, kLightGreen, kGreen, " ▒ "},
    {7, 20, kLightGreen, kGreen, " ░ "},
    {8, 20, kLightGreen, kGreen, "   "},
    {10, 9, kDarkGrey, kGreen, " ▒▒▒▒▒▒▒ "},
    {11, 9, kDarkGrey, kGreen, " ▓▓▓▓▓▓▓ "},
    {12, 9, kDarkGrey, kGreen, " ███████ "},
    {13, 9, kDarkGrey, kGreen, "  █ ■█▀  "}, {13, 20, kDarkGrey, kGreen, " ▄ "},
};
// a: lower case, on the panel above row 6: a top bar hooked into the right
// stroke, and a bowl of four rows whose open gap is the counter.
constexpr Segment kLetterA[] = {
    {6, 26, kGreen, kBlack, "▄▄▄▄▄▄▄▄▄ ▄▄▄▄"},
    {7, 36, kGreen, kBlack, "█"},
    {8, 26, kGreen, kBlack, "▀▀▀▀▀▀▀▀▀"},
    {9, 26, kGreen, kBlack, "▄▄▄▄▄▄▄▄▄"},
    {9, 36, kGreen, kBlack, "▄"},
    {14, 26, kGreen, kBlack, "▀▀▀▀▀▀▀▀▀ ▀▀▀▀"},
    {7, 26, kLightGreen, kGreen, " ░░░░░░░ "}, {7, 37, kLightGreen, kGreen, " ░ "},
    {8, 37, kLightGreen, kGreen, "   "},
    {9, 37, kDarkGrey, kGreen, " ░ "},
    {10, 26, kDarkGrey, kGreen, " ▒▒▒▒▒▒▒ "}, {10, 37, kDarkGrey, kGreen, " ▒ "},
    {11, 26, kDarkGrey, kGreen, " ▓▓▓▓▓▓▓ "}, {11, 37, kDarkGrey, kGreen, " ▓ "},
    {12, 26, kDarkGrey, kGreen, " ███████ "}, {12, 37, kDarkGrey, kGreen, " █ "},
    {13, 26, kDarkGrey, kGreen, "  █ ■█▀  "}, {13, 37, kDarkGrey, kGreen, " ■ "},
};
// N: the stem full height, and a thin right post; the diagonal leaves the top
// of the stem and steps down in whole cells, as the K's arms do, into the
// post's foot. Between the diagonal and the post the panel runs up through the
// top edge, and under the diagonal down to the foot, so neither counter closes.
constexpr Segment kLetterN[] = {
    {4, 43, kGreen, kBlack, "▄▄▄▄▄▄▄▄▄ ▄"},
    {4, 56, kGreen, kBlack, "▄"},
    {5, 53, kGreen, kBlack, "█"},
    {5, 56, kGreen, kBlack, "█"},
    {6, 53, kGreen, kBlack, "█"},
    {6, 56, kGreen, kBlack, "█"},
    {7, 53, kGreen, kBlack, "██"},
    {7, 56, kGreen, kBlack, "█"},
    {8, 54, kGreen, kBlack, "█"},
    {8, 56, kGreen, kBlack, "█"},
    {9, 54, kGreen, kBlack, "█"},
    {9, 56, kGreen, kBlack, "█"},
    {10, 54, kGreen, kBlack, "███"},
    {11, 55, kGreen, kBlack, "██"},
    {12, 55, kGreen, kBlack, "██"},
    {13, 55, kGreen, kBlack, "██"},
    {14, 43, kGreen, kBlack, "▀▀▀▀▀▀▀▀▀"},
    {14, 55, kGreen, kBlack, "▀▀"},
    {5, 43, kLightGreen, kGreen, " ▓▓▓▓▓▓▓ "},
    {6, 43, kLightGreen, kGreen, " ▒▒▒▒▒▒▒ "},
    {7, 43, kLightGreen, kGreen, " ░░░░░░░ "},
    {8, 43, kLightGreen, kGreen, "         "},
    {9, 43, kDarkGrey, kGreen, " ░░░░░░░ "},
    {10, 43, kDarkGrey, kGreen, " ▒▒▒▒▒▒▒ "},
    {11, 43, kDarkGrey, kGreen, " ▓▓▓▓▓▓▓ "},
    {12, 43, kDarkGrey, kGreen, " ███████ "},
    {13, 43, kDarkGrey, kGreen, "  █ ■█▀  "},
};
// K: the stem, and two arms that leave it half way down and widen out to the
// upper and lower right, with a deep notch opening to the right between them.
constexpr Segment kLetterK[] = {
    {4, 60, kGreen, kBlack, "▄▄▄▄▄▄▄▄▄ ▄▄▄▄"},
    {5, 70, kGreen, kBlack, "█"},
    {6, 70, kGreen, kBlack, "███▀"},
    {7, 70, kGreen, kBlack, "██"},
    {8, 70, kGreen, kBlack, "█"},
    {10, 70, kGreen, kBlack, "█"},
    {11, 70, kGreen, kBlack, "██"},
    {12, 70, kGreen, kBlack, "███▄"},
    {13, 70, kGreen, kBlack, "█"},
    {14, 60, kGreen, kBlack, "▀▀▀▀▀▀▀▀▀ ▀▀▀▀"},
    {5, 60, kLightGreen, kGreen, " ▓▓▓▓▓▓▓ "}, {5, 71, kLightGreen, kGreen, " ▓ "},
    {6, 60, kLightGreen, kGreen, " ▒▒▒▒▒▒▒ "},
    {7, 60, kLightGreen, kGreen, " ░░░░░░░ "},
    {8, 60, kLightGreen, kGreen, "         "},
    {9, 60, kDarkGrey, kGreen, " ░░░░░░░ "},
    {10, 60, kDarkGrey, kGreen, " ▒▒▒▒▒▒▒ "},
    {11, 60, kDarkGrey, kGreen, " ▓▓▓▓▓▓▓ "},
    {12, 60, kDarkGrey, kGreen, " ███████ "},
    {13, 60, kDarkGrey, kGreen, "  █ ■█▀  "}, {13, 71, kDarkGrey, kGreen, " ▄ "},
};

// clang-format on

constexpr std::span<const Segment> kLetters[] = {kLetterZ, kLetterA, kLetterN, kLetterK};

}  // namespace

void draw(Console& console) {
  console.clear();
  console.setTextMode();
  drawSegments(console, kOuterFrame);
  drawSegments(console, kInnerFrame);
  drawSegments(console, kPanelMask);
  console.setColor(kDarkGrey, kBlack);
  console.moveTo(17, 25);
  console.writeLine(programTitle);
  console.moveTo(18, 35);
  console.writeLine(std::string("coded by ").append(authorHandle));
  drawSegments(console, kPanelEdges);
  for (std::span<const Segment> letter : kLetters) drawSegments(console, letter);
}

}  // namespace TitleScreen
