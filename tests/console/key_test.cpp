#include "console/key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// A key and a key value match exactly when the console would read that value
// for the key: the cursor block's 0xE0 reads as NUL, and a character never
// matches an extended key with the same number.
TEST(Key, MatchesTheValueTheConsoleReadsForIt) {
  const struct {
    Key key;
    std::string value;
    bool same;
  } cases[] = {
      {keys::Up, "\0\x48"s, true},
      {Key{0xE0, 72}, "\0\x48"s, true},
      {keys::Up, "\x48", false},
      {Key::character(72), "\0\x48"s, false},
      {keys::Esc, "\x1b", true},
      {keys::Esc, "\x1b\x1b", false},
      {keys::Enter, "", false},
      {Key::character(0), "\0"s, true},
      {Key::character(0), "\0\x00"s, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value == c.key, c.same) << "value of " << c.value.size() << " bytes, key " << int(c.key.code) << ","
                                        << int(c.key.scan);
    EXPECT_EQ(c.key.value() == c.value, c.same);
  }
}

TEST(Key, TheCursorBlocksKeyIsTheKeypadsAndKeepsOnlyNulOfItsValue) {
  const Key cursorBlockLeft{0xE0, 75};
  EXPECT_EQ(cursorBlockLeft, keys::Left);
  EXPECT_TRUE(cursorBlockLeft.isExtended());
  EXPECT_EQ(cursorBlockLeft.scanCode(), 75);
  EXPECT_EQ(cursorBlockLeft.byte(), '\0');
  // 0xE0 without a scan code is a typed character.
  EXPECT_FALSE(Key::character(0xE0).isExtended());
  EXPECT_EQ(Key::character(0xE0).scanCode(), 0);
  EXPECT_EQ(Key::character(0xE0).byte(), '\xE0');
  EXPECT_NE(Key::character(0), Key::extended(3));
}

}  // namespace
