#include "terminal/blink_cycle.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(BlinkCycle, TurnsEveryHalfCycleWhileABlinkingGlyphShows) {
  const Clock::TimePoint start{};
  const milliseconds half = BlinkCycle::kHalfCycle;
  BlinkCycle cycle;
  EXPECT_EQ(cycle.nextTurn(), std::nullopt);  // nothing blinks: no wake-up at all
  cycle.track(true, start);
  EXPECT_TRUE(cycle.shown());
  // Moments after the start, and what the cycle shows and waits for there.
  const struct {
    milliseconds at;
    bool turned, shown;
    milliseconds nextTurn;
  } steps[] = {
      {milliseconds(1), false, true, half},
      {half - milliseconds(1), false, true, half},
      {half, true, false, 2 * half},
      {half + milliseconds(3), false, false, 2 * half},
      {2 * half, true, true, 3 * half},
      {4 * half + milliseconds(5), false, true, 5 * half},  // two turns late: same look, same beat
      {5 * half, true, false, 6 * half},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(cycle.advance(start + step.at), step.turned) << step.at.count();
    EXPECT_EQ(cycle.shown(), step.shown) << step.at.count();
    EXPECT_EQ(cycle.nextTurn(), start + step.nextTurn) << step.at.count();
  }
  // The blinking glyphs gone: shown again, stopped, no wake-up.
  cycle.track(false, start + 6 * half);
  EXPECT_TRUE(cycle.shown());
  EXPECT_FALSE(cycle.advance(start + 7 * half));
  EXPECT_EQ(cycle.nextTurn(), std::nullopt);
  // A new prompt starts in the shown half, a full half-cycle long.
  cycle.track(true, start + 8 * half);
  EXPECT_EQ(cycle.nextTurn(), start + 9 * half);
  cycle.track(true, start + 8 * half + milliseconds(100));  // still showing: the beat stays
  EXPECT_EQ(cycle.nextTurn(), start + 9 * half);
}

}  // namespace
