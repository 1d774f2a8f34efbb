#pragma once
// How often a telnet client's negotiation of one option is answered. A
// client that answers every answer with its opposite, or repeats a request
// the server refuses, would otherwise keep the session busy for its whole
// length. Each option has a short burst, enough for any start, then one
// answer a gap; what comes faster is dropped unanswered. Over any span of
// time an option passes at most kBurst + span / kGap negotiations.

#include <algorithm>
#include <array>
#include <chrono>

#include "terminal/clock.h"

class NegotiationPace {
 public:
  static constexpr int kBurst = 4;
  static constexpr std::chrono::milliseconds kGap{250};

  // Whether a negotiation of `option` that came at `now` passes; one that
  // passes is counted against the option.
  bool admit(unsigned char option, Clock::TimePoint now) {
    Clock::TimePoint& spentUntil = spentUntil_[option];
    if (now < spentUntil - (kBurst - 1) * kGap) return false;
    spentUntil = std::max(spentUntil, now) + kGap;
    return true;
  }

 private:
  // For each option, the moment its passes so far are paid for, a gap each.
  std::array<Clock::TimePoint, 256> spentUntil_{};
};
