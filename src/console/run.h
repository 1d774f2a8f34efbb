#pragma once
// The run driver: runs the program's body and turns every way it ends into
// the same cleanup: the failure line where there was a failure, the output
// file closed, the terminal restored. Returns the exit status.

#include <functional>

#include "console/console.h"
#include "console/output_file.h"

// Exit status after the failure line (0 for a normal end and the break key).
inline constexpr int kFailureExitStatus = 1;

// Any other exception is passed on after the same cleanup.
int runToEnd(Console& console, OutputFile& file, const std::function<void()>& body);

// The failure line drawn on the model: attribute 7, a new line, then
// "Error N" and, for a known place, " at pgm-ctr: L".
void showFailureLine(Screen& screen, const RunFailure& failure);
