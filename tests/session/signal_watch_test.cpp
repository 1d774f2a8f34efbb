#include "session/signal_watch.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// What a later signal answers is dropped; the order of the rest is kept.
TEST(SignalWatch, CoalescingDropsWhatALaterSignalAnswers) {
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
    std::deque<int> signals = c.caught;
    coalesceSignals(signals);
    EXPECT_EQ(signals, c.kept) << c.name;
  }
}

TEST(SignalWatch, EndingAndStopSignalsAreToldApart) {
  for (int number : {SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN, SIGRTMAX}) EXPECT_TRUE(isEndingSignal(number)) << number;
  for (int number : {SIGINT, SIGWINCH, SIGCONT, SIGTSTP, SIGSEGV, SIGABRT, SIGPIPE}) EXPECT_FALSE(isEndingSignal(number)) << number;
  for (int number : {SIGTSTP, SIGTTIN, SIGTTOU}) EXPECT_TRUE(isStopSignal(number)) << number;
  EXPECT_FALSE(isStopSignal(SIGSTOP)) << "never caught, so never acted on";
}

}  // namespace
