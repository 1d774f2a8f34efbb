/*
 * Paints segments strictly in span order, leaving the console's colours and cursor wherever the
 * last one put them.
 */
#include "common/segments.h"

void drawSegment(Console& console, const Segment& segment) {
  console.setColor(segment.fg, segment.bg);
  console.moveTo(segment.row, segment.col);
  console.writeLine(segment.text.view());
}

void drawSegments(Console& console, std::span<const Segment> segments) {
  for (const Segment& segment : segments) drawSegment(console, segment);
}
