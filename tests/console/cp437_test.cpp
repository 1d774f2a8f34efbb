/*
 * Checks the conversion between CP437 bytes and UTF-8 in both directions, and the bytes glyphBytes
 * sends to a terminal that takes CP437. Input without a CP437 glyph, or malformed UTF-8, must
 * raise an exception.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Cp437, EveryByteRoundTripsThroughItsGlyph) {
  // Byte 0 is left out because it shows as a space, which converts back to 0x20 and not to 0.
  for (int b = 1; b < 256; ++b) {
    const std::string utf8(cp437::toUtf8(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(cp437::fromUtf8(utf8), std::string(1, static_cast<char>(b))) << b;
  }
  EXPECT_EQ(cp437::toUtf8(0), " ");
}

TEST(Cp437, GlyphsThatLookAlike) {
  struct Case {
    const char* utf8;
    unsigned char byte;
  };
  const Case cases[] = {{"·", 0xFA}, {"∙", 0xF9}, {"─", 0xC4}, {"═", 0xCD}, {"▐", 0xDE}, {"▌", 0xDD},
                        {"▀", 0xDF}, {"▄", 0xDC}, {"█", 0xDB}, {"░", 0xB0}, {"☺", 0x01}, {"⌂", 0x7F}};
  for (const Case& c : cases) EXPECT_EQ(cp437::fromUtf8(c.utf8), std::string(1, static_cast<char>(c.byte))) << c.utf8;
}

TEST(Cp437, RejectsWhatItCannotShow) {
  EXPECT_THROW(cp437::fromUtf8("€"), std::invalid_argument);
  EXPECT_THROW(cp437::fromUtf8("\xC3"), std::invalid_argument);      // cut short
  // A decoder without an overlong check would read these two bytes as 0x2F, a slash.
  EXPECT_THROW(cp437::fromUtf8("\xC0\xAF"), std::invalid_argument);  // overlong
  EXPECT_EQ(cp437::fromCodePoint(U'€'), -1);
  EXPECT_EQ(cp437::fromUtf8("plain ASCII"), "plain ASCII");
}

TEST(Cp437, EveryControlGlyphHasAPrintableStandIn) {
  // The string is indexed by glyph number, so its order matters: position 0x07 holds 0xF9 and
  // position 0x18 holds "^".
  const std::string expected =
      std::string(" oo\xFE\xFE\xFE\xFE\xF9\xDBo\xDB\xFE\xFE\xFE\xFE*") + "><\xB3!\xFE\xFE\xDC\xB3" + "^v><\xC0\xC4^v";
  for (int glyph = 0; glyph < 0x20; ++glyph) {
    EXPECT_EQ(glyphBytes(static_cast<std::uint8_t>(glyph), GlyphEncoding::Cp437),
              std::string(1, expected[static_cast<std::size_t>(glyph)]))
        << "glyph " << glyph;
  }
  EXPECT_EQ(glyphBytes(0x7F, GlyphEncoding::Cp437), "^");
  for (int glyph = 0x20; glyph < 0x100; ++glyph) {
    if (glyph == 0x7F) continue;
    EXPECT_EQ(glyphBytes(static_cast<std::uint8_t>(glyph), GlyphEncoding::Cp437),
              std::string(1, static_cast<char>(glyph)));
  }
}

}  // namespace
