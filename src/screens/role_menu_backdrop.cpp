#include "screens/role_menu_backdrop.h"

#include <array>
#include <vector>

#include "common/colors.h"
#include "common/segments.h"

namespace RoleMenuBackdrop {
namespace {

constexpr Segment kHeading{8, 52, kWhite, kBlack, "PiCK oNe BiTZ"};

// The six pillars in red, rows 4 to 18. Row 4 starts at column 2, every
// later row at column 1, where the line before it leaves the cursor.
constexpr std::array<Cp437Text, 15> kOutlines = {
    "▄▄▄▄ ▄▄▄▄▄    ▄▄▄▄  ▄▄▄   ▄▄▄▄ ▄▄▄▄",    // 4
    "▄ ▒▓█   ░▒▓█  ▄ ▒▓█ ▄ ▒▓█ ▄ ▒▓█ ▄ ▒▓█",  // 5
    "█▒▓ █ ▐░▒▓ █  █▒▓ █ ▐▒▓ █ █▒▓ █ █▒▓ █",  // 6
    "█▓  █ ▐▒▓  █  █▓  █ ▐▓  █ █▓  █ █▓  █",  // 7
    "█   █ ▐▓   █  █   █ ▐   █ █   █ █   █",  // 8
    "█   █ ▐    █  █   █ ▐   █ █   █ █   █",  // 9
    "█   █ ▐    █  █   █ ▐   █ █   █ █   █",  // 10
    "█   █ ▐   █   █   █ ▐   █ █   █ ▀   ▀",  // 11
    "█   █ █  █    █   █ ▐   █ █   █  ▄▄▄",   // 12
    "█   █  ▀▀     █   █ █   █ █   █ █   █",  // 13
    "█   █  ▄▄▄    █   █ ▐   █ █   █ ▐   █",  // 14
    "█  ▓█ ▄ ░▒█ ▐▌█  ▓█ █  ▓█ █  ▓█ ▐  ▓█",  // 15
    "█ ▓▒█ █░▒▓█ ▐▌█ ▓▒█ █ ▓▒█ █ ▓▒█ ▐ ▓▒█",  // 16
    "█▓▒ ▀ █▒▓ ▀ ▐▌█▓▒ ▀ █▓▒ ▀ █▓▒ ▀ ▐▓▒ ▀",  // 17
    " ▀▀▀   ▀▀▀  ▀  ▀▀▀   ▀▀▀   ▀▀▀   ▀▀▀",   // 18
};

// Red dots in the heading's two gaps.
constexpr std::array<Segment, 2> kHeadingDots = {{{8, 56, kRed, kBlack, "·"}, {8, 60, kRed, kBlack, "·"}}};

constexpr Color kHighlightFg = kLightRed;
constexpr Color kHighlightBg = kRed;

// The light diagonal through a pillar, from its upper right to its lower
// left: the row, the offset from the pillar's first inner column, the text.
struct Stroke {
  int row;
  int offset;
  Cp437Text text;
};
constexpr std::array<Stroke, 11> kPillarHighlight = {{
    {6, 2, "░"},
    {7, 1, "░▒"},
    {8, 0, "░▒▓"},
    {9, 0, "▒▓█"},
    {10, 0, "▓██"},
    {11, 0, "███"},
    {12, 0, "██▓"},
    {13, 0, "█▓▒"},
    {14, 0, "▓▒░"},
    {15, 0, "▒░"},
    {16, 0, "░"},
}};
// The first inner columns of the pillars that share the pattern.
constexpr int kFirstPillar = 2;
constexpr std::array<int, 3> kMiddlePillars = {16, 22, 28};
constexpr int kSixthPillar = 34;

// The sixth pillar's upper part ends on row 11 in its bottom edge, and the
// gap below it stays dark.
Cp437Text sixthPillarText(const Stroke& stroke) {
  if (stroke.row == 11) return "▀▀▀";
  if (stroke.row == 12) return {};
  return stroke.text;
}

// The second pillar narrows to a point and has a highlight of its own, on its
// upper part only (absolute columns).
constexpr std::array<Stroke, 7> kSecondPillarHighlight = {{
    {6, 11, "░"},
    {7, 10, "░▒"},
    {8, 9, "░▒▓"},
    {9, 8, "░▒▓█"},
    {10, 8, "▒▓██"},
    {11, 8, "▓██"},
    {12, 8, "██"},
}};

// Dark-grey half blocks left of some pillars, each column top to bottom.
struct Shadow {
  int col;
  int fromRow;
  int toRow;
};
constexpr std::array<Shadow, 4> kShadows = {{{6, 5, 11}, {20, 6, 12}, {12, 15, 17}, {32, 14, 17}}};

// One segment per pillar and row, top row first, left to right in a row.
std::vector<Segment> highlights() {
  std::vector<Segment> segments;
  auto add = [&](int row, int col, const Cp437Text& text) {
    if (!text.empty()) segments.push_back(Segment{row, col, kHighlightFg, kHighlightBg, text});
  };
  for (const Stroke& stroke : kPillarHighlight) {
    add(stroke.row, kFirstPillar + stroke.offset, stroke.text);
    for (const Stroke& own : kSecondPillarHighlight) {
      if (own.row == stroke.row) add(own.row, own.offset, own.text);
    }
    for (int pillar : kMiddlePillars) add(stroke.row, pillar + stroke.offset, stroke.text);
    add(stroke.row, kSixthPillar + stroke.offset, sixthPillarText(stroke));
  }
  return segments;
}

void drawOutlines(Console& console) {
  console.setColor(kRed, kBlack);
  console.moveTo(4, 2);
  console.writeLine(kOutlines[0].view());
  console.moveTo(5, 1);
  for (std::size_t i = 1; i < kOutlines.size(); ++i) console.writeLine(kOutlines[i].view());
}

void drawShadows(Console& console) {
  for (const Shadow& shadow : kShadows) {
    for (int row = shadow.fromRow; row <= shadow.toRow; ++row) {
      drawSegment(console, {row, shadow.col, kDarkGrey, kBlack, "▐"});
    }
  }
}

}  // namespace

void draw(Console& console) {
  console.setTextMode();
  console.clear();
  drawSegment(console, kHeading);
  drawOutlines(console);
  drawSegments(console, kHeadingDots);
  drawSegments(console, highlights());
  drawShadows(console);
}

}  // namespace RoleMenuBackdrop
