#pragma once
// The moments the session's waits end at: each part of the session has a
// deadline of its own or none, and a wait sleeps until the soonest.

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>

#include "terminal/clock.h"

// The soonest of the moments given; none when none is.
inline std::optional<Clock::TimePoint> earliest(std::initializer_list<std::optional<Clock::TimePoint>> moments) {
  std::optional<Clock::TimePoint> soonest;
  for (const auto& moment : moments) {
    if (moment && (!soonest || *moment < *soonest)) soonest = moment;
  }
  return soonest;
}

// Milliseconds for poll() to sleep until `until`, rounded up so a wait never
// ends just before it; -1 for no deadline, 0 for one already passed, and at
// most a minute.
inline int pollTimeoutMs(std::optional<Clock::TimePoint> until, Clock::TimePoint now) {
  if (!until) return -1;
  if (*until <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
  return static_cast<int>(std::min<long long>(left, 60'000));
}
