#include "terminal/blink_cycle.h"

#include <algorithm>

void BlinkCycle::track(bool blinking, Clock::TimePoint now) {
  if (blinking && !running_) {
    running_ = true;
    shown_ = true;
    nextTurn_ = now + kHalfCycle;
  } else if (!blinking) {
    running_ = false;
    shown_ = true;
  }
}

bool BlinkCycle::advance(Clock::TimePoint now) {
  if (!running_ || now < nextTurn_) return false;
  // Late by several half-cycles (a stopped process, a blocked write): the
  // cycle keeps its beat.
  const auto turns = 1 + (now - nextTurn_) / kHalfCycle;
  nextTurn_ += turns * kHalfCycle;
  if (turns % 2 == 0) return false;
  shown_ = !shown_;
  return true;
}

int BlinkCycle::msToNextTurn(Clock::TimePoint now) const {
  if (!running_) return -1;
  if (now >= nextTurn_) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextTurn_ - now).count();
  return static_cast<int>(std::min<long long>(left, kHalfCycle.count()));
}
