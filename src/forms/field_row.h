#pragma once
// One question of a form: coloured dots flowing into the label, which ends at
// column 26, a dash, and the bracketed dotted field the answer is typed into.

#include <string_view>

#include "console/console.h"

namespace FieldRow {

// The first column of the typed answer, just inside the field's "[".
inline constexpr int kAnswerCol = 31;
// The answer's room: the field's dots, up to the "]" in column 75.
inline constexpr int kAnswerRoom = 44;

// `label` is CP437 bytes, 4 to 21 of them.
void draw(Console& console, int row, std::string_view label);

}  // namespace FieldRow
