#pragma once
// Screens are tables of segments in drawing order: each segment is placed
// with moveTo and written with writeLine in its own colours, so later
// segments overwrite earlier cells. Texts are legible UTF-8 in the source and
// CP437 bytes in the program, converted while compiling.

#include <span>

#include "common/colors.h"
#include "common/cp437_text.h"
#include "console/console.h"

struct Segment {
  int row;
  int col;
  Color fg;  // blinking() for a blinking one
  Color bg;
  Cp437Text text;
};

void drawSegment(Console& console, const Segment& segment);
void drawSegments(Console& console, std::span<const Segment> segments);
