#include "forms/form_frame.h"

#include <array>

#include "common/colors.h"
#include "common/identity.h"
#include "forms/form_segments.h"

namespace FormFrame {
namespace {

constexpr Color kEdge = kRed;
constexpr Color kOrnament = kDarkGrey;

// Edges fading from solid blocks to light shade.
constexpr std::array<Segment, 2> kEdgeRows = {{
    {2, 1, kEdge, kBlack, "███▓▓▓▓▓▓▓▓▒▒▒▒▒▒▒▒▒▒▒▒░░░░░░░░░░░░░░░░"},
    {22, 42, kEdge, kBlack, "░░░░░░░░░░░░░░░░▒▒▒▒▒▒▒▒▒▒▒▒▓▓▓▓▓▓▓▓███"},
}};
constexpr std::array<Column, 2> kEdgeColumns = {{
    {3, 1, kEdge, "██▓▓▓▓▓▒▒▒▒▒░░░░░░░░"},
    {2, 80, kEdge, "░░░░░░░░▒▒▒▒▒▒▓▓▓▓██"},
}};

constexpr std::array<Segment, 4> kOrnaments = {{
    {3, 6, kOrnament, kBlack, "▄▄▄   ▄▄▄ ▄▄   ▄"},
    {4, 3, kOrnament, kBlack, "▀▄▀   ▀▀▀   ▀  ▀▀▀  ▀"},
    {20, 58, kOrnament, kBlack, "▄  ▄▀▄  ▄   ▄▄▄   ▄▀▄"},
    {21, 60, kOrnament, kBlack, "▀   ▀▀ ▀▀▀   ▀▀▀"},
}};

constexpr std::array<Column, 2> kSideBars = {{
    {5, 3, kOrnament, "▌▌█▌▌█▌▌▌▐▐▐"},
    {8, 78, kOrnament, "▐▐▐▌▌▌█▌▌█▌▌"},
}};

// The program's short name in half blocks, rows 2-3 from column 49; the
// upper row leans one column right, so column 49 of row 2 stays blank.
static_assert(programShortTitle == "ZaPP", "the top-right lettering spells the program's short name: redraw it");
constexpr std::array<Segment, 2> kProgramLettering = {{
    {2, 50, kEdge, kBlack, "▀▀▀▀█  ▄▄▄  █▀▀▄ █▀▀▄"},
    {3, 49, kEdge, kBlack, "▄▄█▄▄▄ █▄▄█▄ █▀▀  █▀▀"},
}};

// ZaNK in half blocks, rows 21-22, columns 6-17; the role title follows on
// row 22 after four blank columns.
constexpr std::array<Segment, 2> kGroupLettering = {{
    {21, 6, kEdge, kBlack, "▀█ ▄▄▐▄ █▐▄▀"},
    {22, 6, kEdge, kBlack, "█▄▐▄█▐ ▀█▐▀▄"},
}};

constexpr int kTitleRow = 22;
constexpr int kTitleCol = 22;

void writeSegments(Console& console, std::span<const Segment> segments) {
  for (const Segment& segment : segments) writeSegment(console, segment);
}

void writeColumns(Console& console, std::span<const Column> columns) {
  for (const Column& column : columns) writeColumn(console, column);
}

}  // namespace

void draw(Console& console) {
  console.clear();
  writeSegments(console, kEdgeRows);
  writeColumns(console, kEdgeColumns);
  writeSegments(console, kProgramLettering);
  writeSegments(console, kGroupLettering);
  writeSegments(console, kOrnaments);
  writeColumns(console, kSideBars);
}

// Light red, red, then dark grey, like the dot bands of the field rows.
void drawRoleTitle(Console& console, std::string_view title) {
  writeSegment(console, {kTitleRow, kTitleCol, kLightRed, kBlack, Cp437Text::fromBytes(title.substr(0, 1))});
  writeSegment(console, {kTitleRow, kTitleCol + 1, kRed, kBlack, Cp437Text::fromBytes(title.substr(1, 2))});
  writeSegment(console, {kTitleRow, kTitleCol + 3, kDarkGrey, kBlack, Cp437Text::fromBytes(title.substr(3))});
}

void drawSampleNotice(Console& console) { writeSegment(console, {17, 30, kWhite, kBlack, "SeND SaMPLeZ!!!!!!!"}); }

}  // namespace FormFrame
