#pragma once
// The time the terminal layer goes by. It is given to the layer, so the
// waits it decides on can be tried without waiting.

#include <chrono>

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// The system's monotonic clock.
inline const Clock& systemClock() {
  struct Steady final : Clock {
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
  };
  static const Steady clock;
  return clock;
}
