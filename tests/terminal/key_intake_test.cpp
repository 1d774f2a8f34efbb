#include "terminal/key_intake.h"

#include <gtest/gtest.h>

#include "support/fake_terminal.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

std::vector<Key> keysOf(const std::vector<InputEvent>& events) {
  std::vector<Key> keys;
  for (const InputEvent& event : events) keys.push_back(event.key);
  return keys;
}

// A look that must not sleep waits for a held Esc only while nothing else
// is queued, and only for what is left of the delay from its arrival.
TEST(KeyIntake, ALookWaitsOutWhatIsLeftOfTheDelayOfAHeldByte) {
  FakeClock clock;
  KeyIntake intake(InputCharset::Utf8, clock);
  Keyboard keyboard;
  EXPECT_EQ(intake.lookWaitMs(keyboard), -1) << "nothing held, no wait";

  intake.received("\r\x1b");
  EXPECT_EQ(keysOf(intake.take()), std::vector<Key>{keys::Enter});
  keyboard.queue.push_back(keys::Enter);
  EXPECT_EQ(intake.lookWaitMs(keyboard), -1) << "a key is queued: it is the answer";
  keyboard.queue.clear();
  EXPECT_EQ(intake.lookWaitMs(keyboard), 40);

  clock.advance(milliseconds(25));
  intake.received("[");  // does not restart the delay
  EXPECT_EQ(intake.lookWaitMs(keyboard), 15);
  clock.advance(milliseconds(14));
  intake.settle();
  EXPECT_TRUE(intake.take().empty());
  clock.advance(milliseconds(1));
  intake.settle();
  EXPECT_EQ(keysOf(intake.take()), (std::vector<Key>{keys::Esc, Key::character('[')}));
  EXPECT_EQ(intake.lookWaitMs(keyboard), -1);
  EXPECT_EQ(intake.heldMs(), -1);
}

TEST(KeyIntake, TheWaitIsRoundedUpToAWholeMillisecond) {
  FakeClock clock;
  KeyIntake intake(InputCharset::Utf8, clock);
  intake.received("\x1b[1");
  clock.advance(microseconds(38500));
  EXPECT_EQ(intake.heldMs(), 2);
  clock.advance(microseconds(1500));
  EXPECT_EQ(intake.heldMs(), 0) << "due: decided at the next look";
}

// A terminal that never answers the start-up questions: an Esc typed meanwhile
// may start a reply, so it is held, but a blocking wait still wakes when the
// replies' patience ends and the Esc becomes a key.
TEST(KeyIntake, ABlockingWaitWakesWhenAHeldPossibleReplyMustBeDecided) {
  FakeClock clock;
  KeyIntake intake(InputCharset::Utf8, clock);
  intake.watchReplies();
  intake.received("\x1b");
  intake.settle();
  EXPECT_TRUE(intake.take().empty());
  EXPECT_EQ(intake.heldMs(), -1) << "the decoder holds nothing";
  EXPECT_EQ(intake.wakeMs(), 2000);
  clock.advance(milliseconds(1500));
  EXPECT_EQ(intake.wakeMs(), 500);
  clock.advance(milliseconds(500));
  intake.settle();
  intake.settle();
  clock.advance(milliseconds(KeyDecoder::kEscDelayMs));
  intake.settle();
  EXPECT_EQ(keysOf(intake.take()), std::vector<Key>{keys::Esc});
  EXPECT_EQ(intake.wakeMs(), -1);
}

}  // namespace
