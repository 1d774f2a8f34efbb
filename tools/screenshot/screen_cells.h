#pragma once
// The cell model as JSON, for tests outside C++ to compare a terminal with:
// {"palette": the 16 colours as "#RRGGBB", the 24-bit values the renderer
// sends, "rows": 25 of {"text": the 80 glyphs in UTF-8, "attrs": the 80
// attribute bytes}}.

#include <string>

#include "console/screen.h"

std::string cellsJson(const Screen& screen);
