#pragma once
// The blinking "hIt eNTeR oR dIe" prompt that ends most screens: drawn,
// one key of any kind taken, then erased black on black.

#include "common/colors.h"
#include "console/console.h"

// Where the prompt stands and how it looks.
struct PromptPlace {
  int row;
  int col;
  Color textColor;
  Color dotColor;
};

namespace KeyPrompt {

// Red words with light-red blinking dots, as most screens end.
inline constexpr PromptPlace redAt(int row, int col) { return {row, col, kRed, blinking(kLightRed)}; }

// Leaves the colours black on black and the cursor at column 1 of row + 1.
void run(Console& console, const PromptPlace& place);

}  // namespace KeyPrompt
