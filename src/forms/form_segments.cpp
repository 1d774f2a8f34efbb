/*
 * Paints pieces of text in their own colours, across a row or down a column, setting colour and
 * position before each write.
 */
#include "forms/form_segments.h"

#include "common/colors.h"

void writeSegment(Console& console, const Segment& segment, const SourcePlace& place) {
  console.setColor(segment.fg, segment.bg, place);
  console.moveTo(segment.row, segment.col, place);
  console.write(segment.text.view());
}

void writeColumn(Console& console, const Column& column, const SourcePlace& place) {
  const std::string_view glyphs = column.text.view();
  console.setColor(column.fg, kBlack, place);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    // One byte is one glyph, each placed afresh: 20 from row 3 end on row 22.
    console.moveTo(column.row + static_cast<int>(i), column.col, place);
    console.write(glyphs.substr(i, 1));
  }
}
