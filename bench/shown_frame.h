#pragma once
// Whether a terminal reading the program's output shows the frame of the
// program's own model, in whatever colour depth the colours were told: an
// entry of the 256 or a 24-bit value counts as the PC colour nearest to it.

#include "console/screen.h"
#include "support/vt_screen.h"

// The cell shown, as the model's glyph and PC attribute.
Cell pcCell(const VtScreen& screen, int row, int col);

bool sameCellsShown(const VtScreen& screen, const Screen& model);

// The model's frame as the user sees it, its cursor included.
bool shows(const VtScreen& screen, const Screen& model);
