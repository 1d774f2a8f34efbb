#pragma once
// The two ways a run ends: endRun(), the normal end, and RunFailure, raised by
// a failing operation. Both unwind to the run driver (run.h), which closes the
// output file, restores the terminal and hands back the exit status.

#include <source_location>
#include <stdexcept>
#include <string_view>

using SourcePlace = std::source_location;

// A number for the place a failing operation was called from: a fixed number
// per source file times 10000 plus the line, so it is unique across files;
// a file outside the program (a test's) gives the line alone.
int callSiteNumber(const SourcePlace& place);
// The fixed number of a program source file (a path ending in "src/..."),
// or 0 for a file the program does not know.
int sourceFileNumber(std::string_view file);

// The numbers the failure line shows, by what went wrong.
enum class Failure : int {
  None = 0,                // no failure: what a check returns when all is well
  ArgumentOutOfRange = 5,  // a colour, a place or a count outside its range
  OutOfTextStorage = 14,   // no memory left for a new text
  FileSystemError = 51,    // an operating-system error no other number covers
  NoFileOpen = 52,
  FileAlreadyOpen = 55,
  DeviceError = 57,
  DiskFull = 61,           // also a write cut short by the file-size limit
  BadFileName = 64,        // empty, too long, or with "*" or "?"
  TooManyOpenFiles = 67,
  WriteProtected = 70,
  AccessDenied = 75,       // a read-only file or a directory of that name
  PathNotFound = 76,
};

struct RunFailure : std::runtime_error {
  RunFailure(int failureNumber, int location);
  RunFailure(Failure failure, int location) : RunFailure(static_cast<int>(failure), location) {}
  int failureNumber;
  int location;
};

// Why a run ended, as a served session's log tells it.
enum class EndCause {
  Finished,      // the normal end
  Break,         // the break key
  HungUp,        // the terminal or the connection went
  IdleLimit,     // silence as long as a session may keep
  SessionLimit,  // a session's whole length
  Signal,        // a signal that ends the process
  Failure,       // a failing operation: the failure line
};

// Thrown by endRun() and by the ways out that the terminal reports (a signal,
// a hang-up); carries the process exit status.
struct RunEnd {
  int exitStatus;
  // A signal that ends the process itself once the run is cleaned up, so
  // the parent sees the true cause; 0 for none.
  int signalNumber = 0;
  EndCause cause = EndCause::Finished;
};

// The status of a run whose terminal or connection hung up, as a shell shows
// an end by SIGHUP.
inline constexpr int kHangUpExitStatus = 129;

[[noreturn]] void endRun();
[[noreturn]] void endRunByBreak();
[[noreturn]] void endRunWithStatus(int exitStatus, EndCause cause);
[[noreturn]] void endRunBySignal(int number);

// Raises RunFailure with the number of the call site `place`.
[[noreturn]] void raiseFailure(Failure failure, const SourcePlace& place);
