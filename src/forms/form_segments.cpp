#include "forms/form_segments.h"

#include <string>

#include "console/cp437.h"

void writeSegment(Console& console, const Segment& segment, const SourcePlace& place) {
  console.setColor(segment.fg, segment.bg, place);
  console.moveTo(segment.row, segment.col, place);
  console.write(cp437::fromUtf8(segment.text));
}

void writeColumn(Console& console, const Column& column, const SourcePlace& place) {
  const std::string glyphs = cp437::fromUtf8(column.text);
  console.setColor(column.fg, 0, place);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    console.moveTo(column.row + static_cast<int>(i), column.col, place);
    console.write(std::string_view(glyphs).substr(i, 1));
  }
}
