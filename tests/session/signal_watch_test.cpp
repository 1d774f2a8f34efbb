#include "session/signal_watch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// What a later signal answers is dropped; the order of the rest is kept.
TEST(SignalWatch, CoalescingDropsWhatALaterSignalAnswers) {
  // A survivor keeps the place of its last arrival: resize, break, resize, resize leaves break,
  // resize.
  const struct {
    const char* name;
    std::deque<int> caught;
    std::deque<int> kept;
  } cases[] = {
      {"nothing", {}, {}},
      {"a stop continued", {SIGTSTP, SIGCONT}, {SIGCONT}},
      {"every stop before the continue", {SIGTTIN, SIGTSTP, SIGTTOU, SIGCONT}, {SIGCONT}},
      {"a stop after the continue stays", {SIGCONT, SIGTSTP}, {SIGCONT, SIGTSTP}},
      {"the last continue", {SIGCONT, SIGWINCH, SIGCONT}, {SIGWINCH, SIGCONT}},
      {"the last resize", {SIGWINCH, SIGINT, SIGWINCH, SIGWINCH}, {SIGINT, SIGWINCH}},
      {"breaks are never merged", {SIGINT, SIGINT}, {SIGINT, SIGINT}},
      {"an ending signal is kept where it came", {SIGWINCH, SIGTERM, SIGWINCH}, {SIGTERM, SIGWINCH}},
  };
  for (const auto& c : cases) {
    // coalesceSignals edits the deque in place, so it gets a copy of the const row.
    std::deque<int> signals = c.caught;
    coalesceSignals(signals);
    EXPECT_EQ(signals, c.kept) << c.name;
  }
}

TEST(SignalWatch, EndingAndStopSignalsAreToldApart) {
  // Both ends of the real-time range count as ending.
  for (int number : {SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN, SIGRTMAX}) EXPECT_TRUE(isEndingSignal(number)) << number;
  for (int number : {SIGINT, SIGWINCH, SIGCONT, SIGTSTP, SIGSEGV, SIGABRT, SIGPIPE}) EXPECT_FALSE(isEndingSignal(number)) << number;
  for (int number : {SIGTSTP, SIGTTIN, SIGTTOU}) EXPECT_TRUE(isStopSignal(number)) << number;
  EXPECT_FALSE(isStopSignal(SIGSTOP)) << "never caught, so never acted on";
}

// What a signal's disposition is now, without changing it.
void (*dispositionOf(int number))(int) {
  struct sigaction now {};
  sigaction(number, nullptr, &now);
  return now.sa_handler;
}

// A watch's end hands back what it replaced: all of it in a process that
// lives on, only the ignored ones (which a later write meets) in one that
// exits with its run. Run in a child, whose dispositions are its own.
void watchAndEnd(bool endsWithProcess) {
  if (endsWithProcess) SignalWatch::endsWithProcess();
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::string error;
  auto watch = SignalWatch::start(error);
  if (!watch || dispositionOf(SIGPIPE) != SIG_IGN || dispositionOf(SIGTERM) == SIG_DFL) std::_Exit(10);
  watch.reset();
  if (dispositionOf(SIGPIPE) != SIG_DFL || dispositionOf(SIGXFSZ) != SIG_DFL) std::_Exit(11);
  const bool termHandedBack = dispositionOf(SIGTERM) == SIG_DFL && dispositionOf(SIGRTMAX) == SIG_DFL;
  std::_Exit(termHandedBack == !endsWithProcess ? 0 : 12);
}

TEST(SignalWatch, EndHandsBackTheDispositionsAProcessKeeps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(watchAndEnd(false), testing::ExitedWithCode(0), "") << "a process that lives on";
  EXPECT_EXIT(watchAndEnd(true), testing::ExitedWithCode(0), "") << "a process that exits with its run";
}

}  // namespace
