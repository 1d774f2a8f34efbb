/*
 * Lends out one stateless clock, constructed on the first call and shared afterwards.
 */
#include "console/clock.h"

const Clock& steadyClock() {
  struct Steady : Clock {
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
  };
  static const Steady clock;
  return clock;
}
