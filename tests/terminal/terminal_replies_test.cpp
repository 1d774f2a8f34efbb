/*
 * Feeds made-up terminal output to a ReplyWatch and checks what comes back as keys and what is
 * taken out as replies. Most tests call start, then filter for each read, and some go on to
 * expire; the flags and colorReplies are looked at after that. Time is passed in as plain values,
 * so timeouts of up to two seconds are tried without waiting. The last test calls reportsTrueColor
 * directly on a payload, with no watch around it.
 */
#include "terminal/terminal_replies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

// What terminals were seen to answer.
const std::string kXtermColor = "\x1bP1$r0;48:2::1:2:3m\x1b\\";
const std::string kDa1 = "\x1b[?64;1;2;6;9;15;18;21;22c";

// The bytes of one read. A reply spread over several of these checks that the watch carries its
// unfinished part from one filter call to the next.
struct Arrival {
  int ms;  // after the questions
  std::string bytes;
};

// The flags are read after the final expire. answered and watching are not opposites: once the
// patience has run out with no sentinel seen, both are false.
struct Outcome {
  std::string typed;
  bool trueColor;
  bool answered;
  bool watching;
};

// Arrivals are fed in the order listed, so their times must rise. With endMs left out, expire gets
// the start time itself, so such a test says nothing about timeouts.
Outcome watch(const std::vector<Arrival>& arrivals, int endMs = 0) {
  ReplyWatch watch;
  const ReplyWatch::TimePoint start{};
  watch.start(start);
  std::string typed;
  for (const Arrival& a : arrivals) typed += watch.filter(a.bytes, start + milliseconds(a.ms));
  // Bytes held back as a possible reply must come out by now if their delay has passed: a lone Esc
  // read at 1 ms is expected in typed at 41.
  typed += watch.expire(start + milliseconds(endMs));
  return {typed, watch.trueColor(), watch.answered(), watch.watching()};
}

TEST(ReplyWatch, RepliesAreTakenOutAndKeysPassInOrder) {
  const struct {
    const char* name;
    std::vector<Arrival> arrivals;
    int endMs;
    // Expected values are typed, trueColor, answered, watching. The cases fix the patience from
    // both sides: at 1999 ms the watch still runs, at 2000 it has ended and the unfinished reply
    // is dropped, not typed.
    Outcome expected;
  } cases[] = {
      {"xterm: colour and sentinel in one read", {{3, kXtermColor + kDa1}}, 5, {"", true, true, false}},
      {"the sentinel alone (tmux, urxvt)", {{2, "\x1b[?1;2c"}}, 5, {"", false, true, false}},
      {"split in every reply", {{1, "\x1bP1$r48;2;1"}, {2, ";2;3m\x1b"}, {3, "\\\x1b[?6"}, {4, "4c"}}, 5,
       {"", true, true, false}},
      {"split right after the Esc", {{1, "\x1b"}, {2, "P0$r48;2;1;2;3m\x1b\\\x1b"}, {9, "[?1c"}}, 10,
       {"", true, true, false}},
      {"a colour read back otherwise is no 24-bit", {{1, "\x1bP1$r0;48;5;16m\x1b\\" + kDa1}}, 5, {"", false, true, false}},
      {"an empty reply (no DECRQSS)", {{1, "\x1bP0$r\x1b\\" + kDa1}}, 5, {"", false, true, false}},
      {"keys typed around the replies keep their order",
       {{1, "a\x1b[A"}, {2, kXtermColor + "b"}, {3, kDa1 + "\x1bPc"}}, 5, {"a\x1b[Ab\x1bPc", true, true, false}},
      {"late, as over a slow link: after the 100 ms", {{900, kXtermColor}, {1500, kDa1 + "x"}}, 1600,
       {"x", true, true, false}},
      {"a reply cut short is no key", {{1, "\x1bP1$r0;48"}}, 2000, {"", false, false, false}},
      {"still watching within the patience", {{1, "k"}}, 1999, {"k", false, false, true}},
      {"a key in the same read as the sentinel (xterm, typed at once)", {{3, "\x1b[?1;2cx"}}, 5,
       {"x", false, true, false}},
      {"a key before the replies", {{1, "p"}, {4, kXtermColor + kDa1}}, 5, {"p", true, true, false}},
      {"the identity is no key", {{2, "\x1b[>0;136;0c\x1b[?6c"}}, 5, {"", false, true, false}},
      {"a position report unasked is a key (Shift+F3)", {{2, "\x1b[1;2R" + kDa1}}, 5,
       {"\x1b[1;2R", false, true, false}},
      {"the identity answered as the sentinel, then the sentinel", {{2, "\x1b[?6c\x1b[?6c"}}, 5,
       {"", false, true, false}},
      {"the identity alone: still watching", {{2, "\x1b[>0;136;0c"}}, 5, {"", false, false, true}},
      {"split in its parameters, 45 ms apart", {{1, "\x1b[?6"}, {46, "4;1c"}}, 50, {"", false, true, false}},
      {"split after its marker, 900 ms apart", {{1, "\x1b[>"}, {901, "0;1c"}, {902, kDa1}}, 905,
       {"", false, true, false}},
      {"replies of other forms and cut ones around a key",
       {{1, kDa1 + "\x1b[?1;2$y\x1bP>|term 1\x1b\\\x1b[?6\x1b[=1cq\x1b[?"}}, 1100, {"q", false, true, false}},
      {"a break inside a reply still comes", {{1, "\x1bP1$r0\x03" + kDa1}}, 5, {"\x03", false, true, false}},
      {"late, after the patience: taken out, not counted", {{2100, kXtermColor + kDa1 + "x"}}, 2200,
       {"x", false, false, false}},
      {"a lone Esc is typed at its delay", {{1, "\x1b"}}, 41, {"\x1b", false, false, true}},
      {"a reply after it is still a reply", {{1, "\x1b"}, {100, kDa1}}, 101, {"\x1b", false, true, false}},
      {"Alt+Shift+P waits only the Esc delay", {{1, "\x1bP"}}, 41, {"\x1bP", false, false, true}},
  };
  for (const auto& c : cases) {
    const Outcome got = watch(c.arrivals, c.endMs);
    EXPECT_EQ(got.typed, c.expected.typed) << c.name;
    EXPECT_EQ(got.trueColor, c.expected.trueColor) << c.name;
    EXPECT_EQ(got.answered, c.expected.answered) << c.name;
    EXPECT_EQ(got.watching, c.expected.watching) << c.name;
  }
}

TEST(ReplyWatch, AfterTheSentinelKeysAreTypedAndRepliesStillTakenOut) {
  // Alt+Shift+P typed later is ESC P: a key, not a reply.
  const Outcome got = watch({{1, kDa1}, {50, "\x1bP"}, {60, "\x1b[?1c"}});
  EXPECT_EQ(got.typed, "\x1bP");
}

TEST(ReplyWatch, AReplyLongerThanItsBoundIsTyped) {
  // 302 bytes with no terminator. The z follows 1 ms later, so it is length and not time that must
  // release them, ahead of the z.
  const std::string unfinished = "\x1bP" + std::string(300, '1');
  const Outcome got = watch({{1, unfinished}, {2, "z"}});
  EXPECT_EQ(got.typed, unfinished + "z");
}

// The identity question's reply counts in its own form only: a terminal
// that answers it in the sentinel's form has no identity.
TEST(ReplyWatch, TheIdentityIsReadInItsOwnFormOnly) {
  const struct {
    const char* answers;
    // The parameters alone, without the leading ESC [ > and the final c. The last row shows that
    // order counts: an identity coming after a sentinel-form reply is not kept.
    const char* secondary;
  } cases[] = {
      {"\x1b[>0;136;0c\x1b[?6c", "0;136;0"},
      {"\x1b[?6c\x1b[?6c", ""},
      {"\x1b[?6c\x1b[>0;136;0c", ""},
  };
  for (const auto& c : cases) {
    ReplyWatch watch;
    watch.start({});
    EXPECT_EQ(watch.filter(c.answers, {}), "") << c.answers;
    EXPECT_EQ(watch.colorReplies().secondary, c.secondary) << c.answers;
  }
}

TEST(ReplyWatch, TheIdentityAndTheAskedPositionAreKept) {
  ReplyWatch watch;
  watch.start({});
  // Without this call a position report passes as a key. One call covers one report, so ESC [1;3R
  // gives column 3 and the later ESC [1;2R is typed.
  watch.expectPosition();
  EXPECT_EQ(watch.filter("a\x1b[1;3R\x1b[>85;95;0cb\x1b[1;2R", {}), "ab\x1b[1;2R")
      << "one position report is taken, the next is a key again";
  EXPECT_EQ(watch.reportedColumn(), 3);
  EXPECT_EQ(watch.colorReplies().secondary, "85;95;0");
  // 48;5;16 instead of 48;2;1;2;3 must set indexed256 and leave trueColor false.
  EXPECT_EQ(watch.filter("\x1bP1$r0;48;5;16m\x1b\\\x1b[?1;2c", {}), "");
  EXPECT_TRUE(watch.colorReplies().indexed256);
  EXPECT_FALSE(watch.colorReplies().trueColor);
}

TEST(ReplyWatch, TheColourIsComparedByItsNumbers) {
  // Numbers are compared, not text: 048 equals 48, and the empty field in 48:2::1:2:3 is allowed.
  // But 12;3 is not 1;2;3, and the final m is required.
  const struct {
    const char* payload;
    bool trueColor;
  } cases[] = {
      {"1$r0;48:2::1:2:3m", true}, {"0$r48;2;1;2;3m", true},      {"1$r48:2:1:2:3m", true},
      {"1$r0;048;2;1;2;3m", true}, {"1$r0;48;2;1;2;4m", false},   {"1$r0;38;2;1;2;3m", false},
      {"1$r48;2;1;2m", false},     {"1$r48;2;12;3m", false},      {"1$r0;48;2;1;2;3", false},
      {"1$q48;2;1;2;3m", false},   {"$r48;2;1;2;3m", false},      {"1$r4x;2;1;2;3m", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reportsTrueColor(c.payload), c.trueColor) << c.payload;
}

}  // namespace
