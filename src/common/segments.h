#pragma once
// Screens are tables of segments in drawing order: each segment is placed
// with moveTo and written with writeLine in its own colours, so later
// segments overwrite earlier cells. Texts are legible UTF-8 in the source and
// become CP437 bytes as they are drawn.

#include <span>
#include <string_view>

#include "console/console.h"

struct Segment {
  int row;
  int col;
  int fg;  // 16-31 blink
  int bg;
  std::string_view text;  // UTF-8, every character a CP437 glyph
};

void drawSegment(Console& console, const Segment& segment);
void drawSegments(Console& console, std::span<const Segment> segments);
