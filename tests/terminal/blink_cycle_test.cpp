#include "terminal/blink_cycle.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(BlinkCycle, TurnsEveryHalfCycleWhileABlinkingGlyphShows) {
  const Clock::TimePoint start{};
  const milliseconds half = BlinkCycle::kHalfCycle;
  BlinkCycle cycle;
  EXPECT_EQ(cycle.msToNextTurn(start), -1);  // nothing blinks: no wake-up at all
  cycle.track(true, start);
  EXPECT_TRUE(cycle.shown());
  // Moments after the start, and what the cycle shows and waits for there.
  const struct {
    milliseconds at;
    bool turned, shown;
    int msToNext;
  } steps[] = {
      {milliseconds(1), false, true, static_cast<int>(half.count()) - 1},
      {half - milliseconds(1), false, true, 1},
      {half, true, false, static_cast<int>(half.count())},
      {half + milliseconds(3), false, false, static_cast<int>(half.count()) - 3},
      {2 * half, true, true, static_cast<int>(half.count())},
      {4 * half + milliseconds(5), false, true, static_cast<int>(half.count()) - 5},  // two turns late: same look
      {5 * half, true, false, static_cast<int>(half.count())},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(cycle.advance(start + step.at), step.turned) << step.at.count();
    EXPECT_EQ(cycle.shown(), step.shown) << step.at.count();
    EXPECT_EQ(cycle.msToNextTurn(start + step.at), step.msToNext) << step.at.count();
  }
  // The blinking glyphs gone: shown again, stopped, no wake-up.
  cycle.track(false, start + 6 * half);
  EXPECT_TRUE(cycle.shown());
  EXPECT_FALSE(cycle.advance(start + 7 * half));
  EXPECT_EQ(cycle.msToNextTurn(start + 7 * half), -1);
  // A new prompt starts in the shown half, a full half-cycle long.
  cycle.track(true, start + 8 * half);
  EXPECT_EQ(cycle.msToNextTurn(start + 8 * half), static_cast<int>(half.count()));
  cycle.track(true, start + 8 * half + milliseconds(100));  // still showing: the beat stays
  EXPECT_EQ(cycle.msToNextTurn(start + 8 * half + milliseconds(100)), static_cast<int>(half.count()) - 100);
}

}  // namespace
