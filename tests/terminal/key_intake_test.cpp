#include "terminal/key_intake.h"

#include <gtest/gtest.h>

#include "support/fake_terminal.h"

namespace {

using std::chrono::milliseconds;

std::vector<Key> keysOf(const std::vector<InputEvent>& events) {
  std::vector<Key> keys;
  for (const InputEvent& event : events) keys.push_back(event.key);
  return keys;
}

// What is held is decided once the delay from its first byte is over, not
// from the last: a trickle of bytes cannot hold a key back.
TEST(KeyIntake, AHeldByteIsDecidedTheDelayAfterItArrived) {
  FakeClock clock;
  KeyIntake intake(InputCharset::Utf8, clock);
  const Clock::TimePoint start = clock.now();
  EXPECT_EQ(intake.heldUntil(), std::nullopt) << "nothing held, no wait";

  intake.received("\r\x1b");
  EXPECT_EQ(keysOf(intake.take()), std::vector<Key>{keys::Enter});
  EXPECT_EQ(intake.heldUntil(), start + KeyDecoder::kEscDelay);

  clock.advance(milliseconds(25));
  intake.received("[");  // does not restart the delay
  EXPECT_EQ(intake.heldUntil(), start + KeyDecoder::kEscDelay);
  clock.advance(milliseconds(14));
  intake.settle();
  EXPECT_TRUE(intake.take().empty());
  clock.advance(milliseconds(1));
  intake.settle();
  EXPECT_EQ(keysOf(intake.take()), (std::vector<Key>{keys::Esc, Key::character('[')}));
  EXPECT_EQ(intake.heldUntil(), std::nullopt);
  EXPECT_EQ(intake.wakeAt(), std::nullopt);
}

// A terminal that never answers the start-up questions: an Esc typed meanwhile
// may start a reply, so it is held, but a blocking wait still wakes when the
// replies' patience ends and the Esc becomes a key.
TEST(KeyIntake, ABlockingWaitWakesWhenAHeldPossibleReplyMustBeDecided) {
  FakeClock clock;
  KeyIntake intake(InputCharset::Utf8, clock);
  const Clock::TimePoint start = clock.now();
  intake.watchReplies();
  intake.received("\x1b");
  intake.settle();
  EXPECT_TRUE(intake.take().empty());
  EXPECT_EQ(intake.heldUntil(), std::nullopt) << "the decoder holds nothing";
  EXPECT_EQ(intake.wakeAt(), start + ReplyWatch::kPatience);
  clock.advance(ReplyWatch::kPatience);
  intake.settle();
  EXPECT_EQ(intake.wakeAt(), start + ReplyWatch::kPatience + KeyDecoder::kEscDelay) << "now the decoder's delay";
  clock.advance(KeyDecoder::kEscDelay);
  intake.settle();
  EXPECT_EQ(keysOf(intake.take()), std::vector<Key>{keys::Esc});
  EXPECT_EQ(intake.wakeAt(), std::nullopt);
}

}  // namespace

namespace {

// Every terminal, the fake one too, delivers through the same function.
TEST(KeyIntake, EachEventReachesTheKeyboardOneWay) {
  const InputEvent key{InputEvent::Kind::Key, Key::character('x')};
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
    Keyboard keyboard;
    EXPECT_EQ(deliverEvent(c.event, keyboard, c.jobControl), c.effect) << c.name;
    EXPECT_EQ(keyboard.queue, c.queued) << c.name;
    EXPECT_EQ(keyboard.breakRequested, c.breakRequested) << c.name;
  }
}

}  // namespace
