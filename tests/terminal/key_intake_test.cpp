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

struct Arrival {
  int ms;  // after the start
  std::string bytes;
};

struct TimedCase {
  const char* name;
  std::vector<Arrival> arrivals;
  int lookMs;
  std::vector<Key> keys;  // decoded by then
  bool keyHeld;           // a look that must not sleep still waits for a key
};

// Each read given at its time, with the intake settled whenever a sleeping
// session would wake for it, then looked at `lookMs`.
void runTimed(const std::vector<TimedCase>& cases, bool questionsOut) {
  for (const TimedCase& c : cases) {
    FakeClock clock;
    KeyIntake intake(InputCharset::Utf8, clock);
    const Clock::TimePoint start = clock.now();
    if (questionsOut) intake.watchReplies();
    auto sleepUntil = [&](Clock::TimePoint until) {
      for (auto wake = intake.wakeAt(); wake && *wake <= until; wake = intake.wakeAt()) {
        clock.advance(*wake - clock.now());
        intake.settle();
      }
      clock.advance(until - clock.now());
    };
    for (const Arrival& a : c.arrivals) {
      sleepUntil(start + milliseconds(a.ms));
      intake.received(a.bytes);
    }
    sleepUntil(start + milliseconds(c.lookMs));
    intake.settle();
    EXPECT_EQ(keysOf(intake.take()), c.keys) << c.name;
    EXPECT_EQ(intake.heldUntil().has_value(), c.keyHeld) << c.name;
  }
}

// The start-up questions are out and the terminal answers nothing: a lone
// Esc is still the Esc key at its delay, and a reply that begins later is
// still a reply.
TEST(KeyIntake, ALoneEscActsAtItsDelayWhileTheQuestionsAreOut) {
  runTimed(
      {
          {"a lone Esc waits its delay", {{0, "\x1b"}}, 39, {}, true},
          {"... and is Esc once it is over", {{0, "\x1b"}}, 40, {keys::Esc}, false},
          {"Esc [ alone is Esc and [", {{0, "\x1b["}}, 40, typed("\x1b["), false},
          {"Alt+Shift+P", {{0, "\x1bP"}}, 40, typed("\x1bP"), false},
          {"a reply after a lone Esc's delay", {{0, "\x1b"}, {100, "\x1b[?6c"}}, 200, {keys::Esc}, false},
          {"Esc and a cursor key in the next read", {{0, "\x1b"}, {30, "[A"}}, 100, {keys::Up}, false},
          {"a reply split after its marker, 45 ms apart", {{0, "\x1b[?"}, {45, "6c"}}, 100, {}, false},
          {"a reply split 900 ms apart", {{0, "\x1bP1$r0;48"}, {900, ";2;1;2;3m\x1b\\x"}}, 1000, typed("x"), false},
          {"a reply begun is waited for, but no look waits for it", {{0, "\x1b[>0;1"}}, 100, {}, false},
          {"a reply cut short is no key", {{0, "\x1b[>0;1"}}, 2000, {}, false},
      },
      true);
}

// A character whose bytes a slow link parts (a mobile network) is typed
// whole: its rest is waited for up to a second, and never cut by the Esc
// delay.
TEST(KeyIntake, AUtf8CharacterArrivingInPiecesIsOneCharacter) {
  runTimed(
      {
          {"split after its lead byte, 45 ms apart", {{0, "Jos\xc3"}, {45, "\xa9"}}, 2000, typedUtf8("José"), false},
          {"900 ms apart", {{0, "\xc3"}, {900, "\xa9"}}, 2000, typedUtf8("é"), false},
          {"three bytes in three reads", {{0, "\xe2"}, {300, "\x96"}, {600, "\x91"}}, 2000, typedUtf8("░"), false},
          {"a lead byte still waits just before the second", {{0, "\xc3"}}, 999, {}, true},
          {"a lead byte and nothing more for a second", {{0, "\xc3"}}, 1000, typed("?"), false},
          {"a lead byte, then an ASCII byte", {{0, "\xc3"}, {45, "a"}}, 2000, typed("?a"), false},
          {"a lone Esc behind a lead byte acts at its delay", {{0, "\xc3"}, {10, "\x1b"}}, 50, typed("?\x1b"), false},
      },
      false);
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
