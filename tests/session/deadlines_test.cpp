#include "session/deadlines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

// A deadline as poll() takes it: rounded up, so a wait never ends just before.
TEST(Deadlines, ADeadlineBecomesAPollTimeoutRoundedUp) {
  using namespace std::chrono;
  const Clock::TimePoint now{seconds(100)};
  const struct {
    std::optional<Clock::TimePoint> until;
    int ms;
  } cases[] = {
      {std::nullopt, -1},
      {now - milliseconds(5), 0},
      {now, 0},
      {now + microseconds(1), 1},
      {now + microseconds(38500), 39},
      {now + milliseconds(40), 40},
      {now + hours(2), 60'000},
  };
  for (const auto& c : cases) EXPECT_EQ(pollTimeoutMs(c.until, now), c.ms);
}

// A wait sleeps until the soonest part of the session is due, and forever
// when none is.
TEST(Deadlines, TheSoonestMomentIsTheOneAWaitEndsAt) {
  using namespace std::chrono;
  const Clock::TimePoint at{seconds(100)};
  EXPECT_EQ(earliest({}), std::nullopt);
  EXPECT_EQ(earliest({std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_EQ(earliest({std::nullopt, at + seconds(2), at, std::nullopt}), at);
}

}  // namespace
