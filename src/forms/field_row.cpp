#include "forms/field_row.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/colors.h"
#include "forms/form_segments.h"

namespace FieldRow {
namespace {

// The colour of each column of the row's left part, whether a dot or a
// letter of the label stands there.
struct Band {
  int firstCol;
  int lastCol;
  Color fg;
};
constexpr std::array<Band, 5> kLabelBands = {
    {{6, 7, kLightRed}, {8, 11, kRed}, {12, 22, kDarkGrey}, {23, 25, kRed}, {26, 26, kLightRed}}};
constexpr int kLabelEndCol = 26;
constexpr char kDot = Cp437Text::glyph("·");
constexpr int kDotsEndCol = 22;

// The field's full stops are plain ones, not the band's dot.
constexpr std::array<Segment, 5> kFieldBands = {{
    {0, 30, kLightRed, kBlack, "[."},
    {0, 32, kRed, kBlack, "...."},
    {0, 36, kDarkGrey, kBlack, ".................................."},
    {0, 70, kRed, kBlack, "...."},
    {0, 74, kLightRed, kBlack, ".]"},
}};

void drawDots(Console& console, int row) {
  for (const Band& band : kLabelBands) {
    const int last = std::min(band.lastCol, kDotsEndCol);
    if (band.firstCol > last) continue;
    const std::string dots(static_cast<std::size_t>(last - band.firstCol + 1), kDot);
    writeSegment(console, {row, band.firstCol, band.fg, kBlack, Cp437Text::fromBytes(dots)});
  }
}

// Each part of the label takes the colour of the band it lands in.
void drawLabel(Console& console, int row, std::string_view label) {
  const int firstCol = kLabelEndCol + 1 - static_cast<int>(label.size());
  for (const Band& band : kLabelBands) {
    const int from = std::max(band.firstCol, firstCol);
    if (from > band.lastCol) continue;
    console.setColor(band.fg, kBlack);
    console.moveTo(row, from);
    console.write(label.substr(from - firstCol, band.lastCol - from + 1));
  }
}

}  // namespace

void draw(Console& console, int row, std::string_view label) {
  drawDots(console, row);
  writeSegment(console, {row, 28, kWhite, kBlack, "─"});
  for (Segment band : kFieldBands) {
    band.row = row;
    writeSegment(console, band);
  }
  drawLabel(console, row, label);
}

}  // namespace FieldRow
