#pragma once
// The time the terminal layer goes by: the steady clock, or one a test sets.

#include <chrono>

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// The process's steady clock.
const Clock& steadyClock();
