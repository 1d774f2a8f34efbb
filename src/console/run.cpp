#include "console/run.h"

#include <csignal>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// The signal's own default action, now that nothing is left behind.
[[noreturn]] void endProcessBySignal(int number) {
  std::signal(number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(number);
  std::_Exit(128 + number);  // a signal whose default does not end the process
}

}  // namespace

void showFailureLine(Screen& screen, const RunFailure& failure) {
  screen.setAttribute(0x07);
  screen.newLine();
  std::string line = "Error " + std::to_string(failure.failureNumber);
  if (failure.location != 0) line += " at pgm-ctr: " + std::to_string(failure.location);
  screen.put(line);
}

int runToEnd(Console& console, OutputFile& file, const std::function<void()>& body,
             const std::function<void(const RunOutcome&)>& ended) {
  RunOutcome outcome;
  int endingSignal = 0;
  try {
    try {
      // Inside the run: a hang-up or a signal during the start ends it as
      // any other would.
      console.terminal().start();
      body();
    } catch (const std::bad_alloc&) {
      throw RunFailure(Failure::OutOfTextStorage, 0);
    }
  } catch (const RunEnd& end) {
    outcome.exitStatus = end.exitStatus;
    outcome.cause = end.cause;
    endingSignal = end.signalNumber;
  } catch (const RunFailure& failure) {
    showFailureLine(console.screen(), failure);
    outcome = RunOutcome{kFailureExitStatus, EndCause::Failure, failure.failureNumber, failure.location};
  } catch (...) {
    // A fault of the program itself: still no half file and no raw terminal
    // left behind; the caller reports it.
    file.close();
    console.terminal().restore(console.screen());
    throw;
  }
  file.close();
  console.terminal().restore(console.screen());
  if (ended) ended(outcome);
  if (endingSignal != 0) endProcessBySignal(endingSignal);
  return outcome.exitStatus;
}
