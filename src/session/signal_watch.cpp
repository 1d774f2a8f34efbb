#include "session/signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/run_end.h"

namespace {

// The pipe's write end, for the handler; -1 while no watch runs.
volatile sig_atomic_t gWriteEnd = -1;

// Ending by default; the faults a program raises itself (SIGSEGV, SIGABRT,
// SIGTRAP, SIGSYS and the like) are left to their default.
constexpr std::array kEndingByDefault = {SIGHUP,  SIGTERM, SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,  SIGXCPU,
                                         SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT};
constexpr std::array kControl = {SIGINT, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr std::array kIgnored = {SIGPIPE, SIGXFSZ};

struct Saved {
  int number;
  struct sigaction previous;
};
std::vector<Saved> gSaved;  // the dispositions the watch replaced
// Set where the process ends with its run: see SignalWatch::endsWithProcess.
bool gEndsWithProcess = false;

extern "C" void onSignal(int number) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(number);
  if (gWriteEnd >= 0) {
    const ssize_t written = write(gWriteEnd, &byte, 1);
    (void)written;  // a full pipe already holds enough wake-ups
  }
  errno = savedErrno;
}

void install(int number, void (*handler)(int)) {
  // No SA_RESTART: a wait or a write interrupted by a signal comes back, and
  // the signal is acted on at once.
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  Saved saved{number, {}};
  if (sigaction(number, &action, &saved.previous) == 0) gSaved.push_back(saved);
}

}  // namespace

bool isStopSignal(int number) { return number == SIGTSTP || number == SIGTTIN || number == SIGTTOU; }

bool isEndingSignal(int number) {
  if (number >= SIGRTMIN && number <= SIGRTMAX) return true;
  return std::find(kEndingByDefault.begin(), kEndingByDefault.end(), number) != kEndingByDefault.end();
}

bool signalPending(const std::deque<int>& signals, bool (*kind)(int)) {
  return std::any_of(signals.begin(), signals.end(), kind);
}

std::unique_ptr<SignalWatch> SignalWatch::start(std::string& error) {
  if (gWriteEnd >= 0) {
    error = "the signals are already watched";
    return nullptr;
  }
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("no pipe to watch the signals with: ") + std::strerror(errno);
    return nullptr;
  }
  auto watch = std::make_unique<SignalWatch>(Key{}, UniqueFd(ends[0]), UniqueFd(ends[1]));
  gWriteEnd = ends[1];
  gSaved.clear();
  // Room for all at once: grown one by one, the list would spread over
  // pages of fresh memory.
  gSaved.reserve(kControl.size() + kEndingByDefault.size() + static_cast<std::size_t>(SIGRTMAX - SIGRTMIN + 1) +
                 kIgnored.size());
  for (int number : kControl) install(number, onSignal);
  for (int number : kEndingByDefault) install(number, onSignal);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) install(number, onSignal);
  for (int number : kIgnored) install(number, SIG_IGN);
  return watch;
}

SignalWatch::~SignalWatch() {
  for (const Saved& saved : gSaved) {
    const bool ignored = saved.number == SIGPIPE || saved.number == SIGXFSZ;
    if (ignored || !gEndsWithProcess) sigaction(saved.number, &saved.previous, nullptr);
  }
  gSaved.clear();
  gWriteEnd = -1;
}

void SignalWatch::endsWithProcess() { gEndsWithProcess = true; }

int SignalWatch::fd() const { return readEnd_.get(); }

void SignalWatch::collect(std::deque<int>& into) {
  unsigned char buffer[64];
  for (;;) {
    const ssize_t n = read(readEnd_.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.insert(into.end(), buffer, buffer + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

void SignalWatch::stopAsDefault(int number, bool wholeJob, std::deque<int>& collected) {
  struct sigaction defaultAction {};
  struct sigaction ours {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(number, &defaultAction, &ours);
  if (wholeJob) {
    kill(0, SIGTSTP);  // as the terminal's own Ctrl+Z would do
  } else {
    raise(number);
  }
  sigaction(number, &ours, nullptr);
  // Running again: continued, or never stopped (an orphaned process group
  // may not stop). The kernel drops a stop pending at a continue, so every
  // stop and continue that came before now is answered.
  collect(collected);
  collected.erase(std::remove_if(collected.begin(), collected.end(),
                                 [](int s) { return isStopSignal(s) || s == SIGCONT; }),
                  collected.end());
}

void coalesceSignals(std::deque<int>& signals) {
  std::deque<int> kept;
  bool continueLater = false;
  bool resizeLater = false;
  for (auto at = signals.rbegin(); at != signals.rend(); ++at) {
    const int number = *at;
    if (isStopSignal(number) && continueLater) continue;
    if (number == SIGCONT && std::exchange(continueLater, true)) continue;
    if (number == SIGWINCH && std::exchange(resizeLater, true)) continue;
    kept.push_front(number);
  }
  signals.swap(kept);
}

void endRunForSignal(int number) {
  if (number == SIGHUP || number == SIGTERM) endRunWithStatus(128 + number, EndCause::Signal);
  endRunBySignal(number);
}
