#include "console/run.h"

#include <new>
#include <string>

void showFailureLine(Screen& screen, const RunFailure& failure) {
  screen.setAttribute(0x07);
  screen.newLine();
  std::string line = "Error " + std::to_string(failure.failureNumber);
  if (failure.location != 0) line += " at pgm-ctr: " + std::to_string(failure.location);
  screen.put(line);
}

int runToEnd(Console& console, OutputFile& file, const std::function<void()>& body) {
  int status = 0;
  try {
    try {
      body();
    } catch (const std::bad_alloc&) {
      throw RunFailure(14, 0);
    }
  } catch (const RunEnd& end) {
    status = end.exitStatus;
  } catch (const RunFailure& failure) {
    showFailureLine(console.screen(), failure);
    status = kFailureExitStatus;
  } catch (...) {
    // A fault of the program itself: still no half file and no raw terminal
    // left behind; the caller reports it.
    file.close();
    console.terminal().restore(console.screen());
    throw;
  }
  file.close();
  console.terminal().restore(console.screen());
  return status;
}
