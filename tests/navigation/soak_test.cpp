// Ten thousand seeded random key streams through the whole program
// in-process, each held to what run_oracle.h says a run must leave behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "support/role_run.h"
#include "support/run_oracle.h"

namespace {

constexpr int kShards = 10;
constexpr int kRunsPerShard = 1000;

class KeyStreams {
 public:
  explicit KeyStreams(std::uint32_t seed) : rng_(seed) {}

  KeyScript next() {
    KeyScript stream;
    std::vector<Key> keys;
    // Keys before this one are the menus' and mostly come one at a time
    // (menus drop keys typed ahead, so bursts there rarely reach a form).
    std::size_t answersFrom = 0;
    if (chance(0.6)) {
      answersFrom = guidedToForm(keys);
    } else {
      const int count = between(1, 30);
      for (int i = 0; i < count; ++i) keys.push_back(menuKey());
    }
    if (chance(0.05)) {
      const int count = between(1, 3);
      for (int i = 0; i < count; ++i) stream.typeAhead.push_back(menuKey());
    }
    // Cut into batches: mostly one key each, as typed; now and then a burst,
    // as pasted or typed ahead of a slow screen.
    std::size_t at = 0;
    while (at < keys.size()) {
      const std::size_t size = chance(at < answersFrom ? 0.95 : 0.6) ? 1 : static_cast<std::size_t>(between(2, 12));
      FakeTerminal::Batch batch;
      for (std::size_t i = 0; i < size && at < keys.size(); ++i) batch.keys.push_back(keys[at++]);
      stream.batches.push_back(batch);
    }
    // Now and then a break: with a batch's keys, or on its own.
    if (chance(0.15)) {
      const auto where = static_cast<std::size_t>(between(0, static_cast<int>(stream.batches.size()) - 1));
      if (chance(0.5)) {
        stream.batches[where].breakKey = true;
      } else {
        stream.batches.insert(stream.batches.begin() + static_cast<std::ptrdiff_t>(where),
                              FakeTerminal::Batch{{}, true, {}});
      }
    }
    if (chance(0.3)) stream.earlierFile = static_cast<Role>(between(0, kRoleCount - 1));
    return stream;
  }

 private:
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  // A key as someone finding their way through the menus might press.
  Key menuKey() {
    const int pick = between(0, 99);
    if (pick < 15) return keys::Enter;
    if (pick < 27) return keys::Right;
    if (pick < 35) return keys::Left;
    if (pick < 45) return keys::Down;
    if (pick < 52) return keys::Up;
    if (pick < 60) return keys::Esc;
    return anyKey();
  }

  // Anything a keyboard can deliver, the odd forms included: keys with a
  // character and a scan code, the cursor block's 0xE0, a NUL character.
  Key anyKey() {
    const int pick = between(0, 99);
    if (pick < 55) return Key::character(static_cast<std::uint8_t>(between(0x20, 0x7E)));
    if (pick < 65) return Key::character(static_cast<std::uint8_t>(between(0x80, 0xFF)));
    if (pick < 72) return Key::character(static_cast<std::uint8_t>(between(0x00, 0x1F)));
    if (pick < 76) return keys::Backspace;
    if (pick < 79) return keys::Left;
    if (pick < 81) return keys::Esc;
    if (pick < 90) return Key::extended(static_cast<std::uint8_t>(between(1, 0xFF)));
    if (pick < 95) return Key{0xE0, static_cast<std::uint8_t>(between(1, 0xFF))};
    return Key{static_cast<std::uint8_t>(between(1, 0xFF)), static_cast<std::uint8_t>(between(1, 0xFF))};
  }

  // A key while answering: mostly text, some editing.
  Key answerKey() {
    const int pick = between(0, 99);
    if (pick < 75) return Key::character(static_cast<std::uint8_t>(between(0x20, 0x7E)));
    if (pick < 82) return keys::Backspace;
    if (pick < 85) return Key::character(' ');
    if (pick < 87) return keys::Esc;
    return anyKey();
  }

  // The title's key, the menus to a role, then answers: the path to a
  // file, with some noise that may lead it astray.
  // Returns where the answers begin.
  std::size_t guidedToForm(std::vector<Key>& keys) {
    auto noise = [&] {
      if (chance(0.1)) keys.push_back(menuKey());
    };
    keys.push_back(anyKey());
    noise();
    if (chance(0.2)) keys.insert(keys.end(), {keys::Enter, keys::Enter});  // the about screen and back
    keys.push_back(chance(0.8) ? keys::Right : keys::Left);
    if (keys.back() == keys::Left) keys.push_back(keys::Left);
    noise();
    keys.push_back(keys::Enter);
    const int role = between(0, kRoleCount - 1);
    const bool upwards = chance(0.3);
    for (int i = 0; i < (upwards ? (kRoleCount - role) % kRoleCount : role); ++i) {
      keys.push_back(upwards ? keys::Up : keys::Down);
    }
    noise();
    keys.push_back(keys::Enter);
    const std::size_t answersFrom = keys.size();
    // Mostly as many answers as the form has rows, now and then fewer.
    const int rows = static_cast<int>(roleExpectations().at(static_cast<std::size_t>(role)).rows.size());
    const int answers = chance(0.8) ? rows : between(0, rows - 1);
    for (int a = 0; a < answers; ++a) {
      if (chance(0.03)) {
        // Beyond the editor's 255 bytes.
        const int length = between(250, 300);
        for (int i = 0; i < length; ++i) keys.push_back(Key::character(static_cast<std::uint8_t>(between(0x21, 0x7E))));
      } else {
        const int length = between(0, 25);
        for (int i = 0; i < length; ++i) keys.push_back(answerKey());
      }
      keys.push_back(keys::Enter);
    }
    const int after = between(0, 3);
    for (int i = 0; i < after; ++i) keys.push_back(anyKey());
    return answersFrom;
  }

  std::mt19937 rng_;
};

// What the runs reached, counted over the shard.
struct Tally {
  std::map<RunCheck::Reached, int> reached;
  std::set<Role> rolesCompleted;
  int earlierKept = 0, earlierReplaced = 0, fullLines = 0;

  void add(const RunCheck& check) {
    ++reached[check.reached];
    if (check.reached == RunCheck::Reached::Completed) rolesCompleted.insert(*check.role);
    earlierKept += check.earlierFileKept ? 1 : 0;
    earlierReplaced += check.earlierFileReplaced ? 1 : 0;
    fullLines += check.fullLine ? 1 : 0;
  }
};

class Soak : public ::testing::TestWithParam<int> {};

TEST_P(Soak, EveryRunEndsCleanlyWithTheFileCompleteOrAbsent) {
  TempDirectory directory;
  Tally tally;
  for (int run = 0; run < kRunsPerShard; ++run) {
    const std::uint32_t seed = static_cast<std::uint32_t>(GetParam() * kRunsPerShard + run);
    const KeyScript script = KeyStreams(seed).next();
    const RunCheck check = runAndCheck(directory.path(), script);
    ASSERT_EQ(check.fault, "") << "seed " << seed << ", keys {code,scan} in batches: " << describe(script);
    tally.add(check);
  }
  using enum RunCheck::Reached;
  RecordProperty("completed", tally.reached[Completed]);
  RecordProperty("broken", tally.reached[Broken]);
  RecordProperty("exhausted", tally.reached[Exhausted]);
  RecordProperty("noForm", tally.reached[NoForm]);
  // The streams reach what they are meant to: every role's file, breaks and
  // ends of input in the middle of a form, earlier files kept and replaced,
  // answers cut at the editor's limit.
  EXPECT_GE(tally.reached[Completed], kRunsPerShard / 5);
  EXPECT_EQ(tally.rolesCompleted.size(), static_cast<std::size_t>(kRoleCount));
  EXPECT_GT(tally.reached[Broken], 0);
  EXPECT_GT(tally.reached[Exhausted], 0);
  EXPECT_GT(tally.reached[NoForm], 0);
  EXPECT_GT(tally.earlierKept, 0);
  EXPECT_GT(tally.earlierReplaced, 0);
  EXPECT_GT(tally.fullLines, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Soak, ::testing::Range(0, kShards));

}  // namespace
