#include "terminal/blink_cycle.h"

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

std::optional<Clock::TimePoint> BlinkCycle::nextTurn() const {
  if (!running_) return std::nullopt;
  return nextTurn_;
}
