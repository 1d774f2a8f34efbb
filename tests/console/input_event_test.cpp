/*
 * Passes key, break and suspend events through deliverEvent and compares the returned effect, the
 * key queue and the break flag with a table.
 */
#include "console/input_event.h"

#include <gtest/gtest.h>

namespace {

// Every terminal, the fake one too, delivers through the same function.
TEST(InputEvent, EachEventReachesTheKeyboardOneWay) {
  const InputEvent key{InputEvent::Kind::Key, Key::character('x')};
  // Carries no key of its own, so the 0x1A queued without job control has to come from
  // deliverEvent.
  const InputEvent suspend{InputEvent::Kind::Suspend, {}};
  const struct {
    const char* name;
    InputEvent event;
    bool jobControl;
    std::deque<Key> queued;
    bool breakRequested;
    EventEffect effect;
  } cases[] = {
      {"a key is queued", key, true, {Key::character('x')}, false, EventEffect::None},
      {"the break is a flag, never a key", kBreakEvent, true, {}, true, EventEffect::None},
      {"Ctrl+Z with job control suspends", suspend, true, {}, false, EventEffect::Suspend},
      {"Ctrl+Z without it is a key", suspend, false, {Key::character(0x1A)}, false, EventEffect::None},
  };
  for (const auto& c : cases) {
    // A new keyboard for each case, or a queued key would carry over into the next comparison.
    Keyboard keyboard;
    EXPECT_EQ(deliverEvent(c.event, keyboard, c.jobControl), c.effect) << c.name;
    EXPECT_EQ(keyboard.queue, c.queued) << c.name;
    EXPECT_EQ(keyboard.breakRequested, c.breakRequested) << c.name;
  }
}

}  // namespace
