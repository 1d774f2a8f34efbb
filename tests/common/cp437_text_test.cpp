#include "common/cp437_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "console/cp437.h"

namespace {

// The compile-time conversion of the art gives the bytes the run-time
// converter gives for the same text.
TEST(Cp437Text, ALiteralBecomesTheBytesOfTheRunTimeConverter) {
  struct Case {
    Cp437Text text;
    std::string_view utf8;
  };
  static constexpr Case cases[] = {
      {"", ""},
      {"plain ASCII", "plain ASCII"},
      {"░▒▓█▄▀▌▐", "░▒▓█▄▀▌▐"},
      {"┌─┐│└┘═║╔╗╚╝", "┌─┐│└┘═║╔╗╚╝"},
      {"aRea·CoDe ∙ ☺⌂", "aRea·CoDe ∙ ☺⌂"},
      // A full row: the capacity counts CP437 bytes, not UTF-8 ones.
      {"▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄",
       "▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text.view(), cp437::fromUtf8(c.utf8)) << c.utf8;
    EXPECT_EQ(c.text.size(), c.text.view().size());
  }
  EXPECT_EQ(cases[5].utf8.size(), 240u);
  EXPECT_EQ(cases[5].text.size(), Cp437Text::kCapacity);
}

TEST(Cp437Text, AGlyphIsItsByte) {
  static_assert(Cp437Text::glyph("─") == '\xC4');
  static_assert(Cp437Text::glyph("·") == '\xFA');
  static_assert(Cp437Text::glyph("A") == 'A');
  EXPECT_EQ(Cp437Text::glyph("█"), cp437::fromUtf8("█")[0]);
}

// Bytes built at run time are taken as they are, up to a row.
TEST(Cp437Text, BytesAreKeptAsTheyAreUpToARow) {
  const std::string bytes = "\xFA\xC4 \x01";
  EXPECT_EQ(Cp437Text::fromBytes(bytes).view(), bytes);
  EXPECT_TRUE(Cp437Text::fromBytes("").empty());
  EXPECT_EQ(Cp437Text::fromBytes(std::string(80, '\xDB')).size(), 80u);
  EXPECT_THROW(Cp437Text::fromBytes(std::string(81, '\xDB')), std::length_error);
}

}  // namespace
