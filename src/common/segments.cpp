#include "common/segments.h"

#include "console/cp437.h"

void drawSegment(Console& console, const Segment& segment) {
  console.setColor(segment.fg, segment.bg);
  console.moveTo(segment.row, segment.col);
  console.writeLine(cp437::fromUtf8(segment.text));
}

void drawSegments(Console& console, std::span<const Segment> segments) {
  for (const Segment& segment : segments) drawSegment(console, segment);
}
