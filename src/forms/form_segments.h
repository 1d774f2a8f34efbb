#pragma once
// Form texts go out with Console::write, not writeLine: the cursor a form
// leaves behind is where a failure line lands.

#include "common/colors.h"
#include "common/segments.h"
#include "console/console.h"

// setColor, moveTo, then write of the segment's CP437 bytes. A failure is
// placed at the caller.
void writeSegment(Console& console, const Segment& segment, const SourcePlace& place = SourcePlace::current());

// A run of glyphs downwards: the text's first glyph at (row, col), each next
// one on the row below, every glyph placed and written on its own.
struct Column {
  int row;
  int col;
  Color fg;
  Cp437Text text;
};
void writeColumn(Console& console, const Column& column, const SourcePlace& place = SourcePlace::current());
