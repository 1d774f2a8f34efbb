#pragma once
// The PC's blink where the program does it: blinking glyphs shown and hidden
// in turn, half a cycle each, for as long as any is on the display. Pure:
// the terminal layer asks it when to wake and what the next update shows.

#include <chrono>
#include <optional>

#include "terminal/clock.h"

class BlinkCycle {
 public:
  // About 2 Hz, on and off alike.
  static constexpr std::chrono::milliseconds kHalfCycle{250};

  // Whether the display shows a blinking glyph from `now` on: the cycle
  // starts in its shown half when one appears and stops when none is left.
  void track(bool blinking, Clock::TimePoint now);
  // Turns the cycle once for every half-cycle over by `now`; true when the
  // blinking glyphs are to look otherwise than before.
  bool advance(Clock::TimePoint now);
  bool shown() const { return shown_; }
  // When the cycle next turns; none while stopped.
  std::optional<Clock::TimePoint> nextTurn() const;

 private:
  bool running_ = false;
  bool shown_ = true;
  Clock::TimePoint nextTurn_{};
};
