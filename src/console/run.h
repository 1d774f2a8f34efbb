#pragma once
// The run driver: runs the program's body and turns every way it ends into
// the same cleanup: the failure line where there was a failure, the output
// file closed, the terminal restored. Returns the exit status.

#include <functional>

#include "console/console.h"
#include "console/output_file.h"

// Exit status after the failure line (0 for a normal end and the break key).
inline constexpr int kFailureExitStatus = 1;

// How a run ended, for the log of a served session.
struct RunOutcome {
  int exitStatus = 0;
  EndCause cause = EndCause::Finished;
  int failureNumber = 0;  // with EndCause::Failure: the number the failure line showed
  int location = 0;
};

// Any other exception is passed on after the same cleanup. `ended` hears how
// the run ended once it is cleaned up, before a signal ends the process.
int runToEnd(Console& console, OutputFile& file, const std::function<void()>& body,
             const std::function<void(const RunOutcome&)>& ended = {});

// The failure line drawn on the model: attribute 7, a new line, then
// "Error N" and, for a known place, " at pgm-ctr: L".
void showFailureLine(Screen& screen, const RunFailure& failure);
