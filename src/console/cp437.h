#pragma once
// The one converter between the PC character set (CP437) and Unicode.
// Texts are written as legible UTF-8 in the source and turned into CP437
// bytes here; the terminal turns CP437 bytes back into UTF-8 glyphs.

#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// The Unicode code point of a CP437 byte, with 0x01-0x1F and 0x7F as the
// PC's graphic glyphs and 0x00 as a blank.
char32_t toCodePoint(std::uint8_t byte);

// The UTF-8 form of a CP437 byte's glyph (0x00 gives a space).
std::string_view toUtf8(std::uint8_t byte);

// The CP437 byte for a code point, or -1 if CP437 has no such glyph.
// Code points below 0x80 map to themselves.
int fromCodePoint(char32_t codePoint);

// UTF-8 text to CP437 bytes. Throws std::invalid_argument on malformed
// UTF-8 or a character CP437 cannot show, so a typo in a screen table is
// caught the first time the screen is drawn.
std::string fromUtf8(std::string_view utf8);

}  // namespace cp437
