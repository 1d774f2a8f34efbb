#pragma once
// The blinking "hIt eNTeR oR dIe" prompt that ends most screens: drawn,
// one key of any kind taken, then erased black on black.

#include "console/console.h"

namespace KeyPrompt {

// Leaves the colours 0 on 0 and the cursor at column 1 of row + 1.
void run(Console& console, int row, int col, int textColor, int dotColor);

}  // namespace KeyPrompt
