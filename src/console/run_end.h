#pragma once
// The two ways a run ends: endRun(), the normal end, and RunFailure, raised by
// a failing operation. Both unwind to the run driver (run.h), which closes the
// output file, restores the terminal and hands back the exit status.

#include <source_location>
#include <stdexcept>
#include <string_view>

using SourcePlace = std::source_location;

// A number for the place a failing operation was called from: a fixed number
// per source file times 10000 plus the line, so it is unique across files.
int callSiteNumber(const SourcePlace& place);
// The fixed number of a program source file (a path ending in "src/..."),
// or 0 for a file the program does not know.
int sourceFileNumber(std::string_view file);

struct RunFailure : std::runtime_error {
  RunFailure(int failureNumber, int location);
  int failureNumber;
  int location;
};

// Thrown by endRun() and by the ways out that the terminal reports (a signal,
// a hang-up); carries the process exit status.
struct RunEnd {
  int exitStatus;
  // A signal that ends the process itself once the run is cleaned up, so
  // the parent sees the true cause; 0 for none.
  int signalNumber = 0;
};

[[noreturn]] void endRun();
[[noreturn]] void endRunWithStatus(int exitStatus);
[[noreturn]] void endRunBySignal(int number);

// Raises RunFailure with the number of the call site `place`.
[[noreturn]] void raiseFailure(int failureNumber, const SourcePlace& place);
