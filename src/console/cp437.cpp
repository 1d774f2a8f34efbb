#include "console/cp437.h"

#include <stdexcept>

namespace cp437 {
namespace {

constexpr bool eachGlyphHasOneByte() {
  const auto& pairs = detail::kByCodePoint;
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    if (pairs[i].first == pairs[i - 1].first) return false;
  }
  return true;
}
static_assert(eachGlyphHasOneByte(), "the way back from a code point must be unambiguous");

std::string encodeUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

const std::array<std::string, 256>& utf8Table() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) t[b] = encodeUtf8(kCodePoints[b]);
    return t;
  }();
  return table;
}

}  // namespace

std::string_view toUtf8(std::uint8_t byte) { return utf8Table()[byte]; }

std::string fromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  switch (convertUtf8(utf8, [&](char byte) { out += byte; })) {
    case Fault::None:
      return out;
    case Fault::MalformedUtf8:
      throw std::invalid_argument("malformed UTF-8 in a screen text");
    case Fault::OverlongUtf8:
      throw std::invalid_argument("overlong UTF-8 in a screen text");
    case Fault::NotInCp437:
      break;
  }
  throw std::invalid_argument("a screen text holds a character that CP437 cannot show");
}

}  // namespace cp437

namespace {

// On a CP437 terminal the control codes would act, not show: each goes out
// as the printable glyph most like it, or as a small square.
constexpr std::uint8_t kSquare = 0xFE;
constexpr std::array<std::uint8_t, 32> kStandIns = {
    ' ',  'o', 'o',  kSquare, kSquare, kSquare, kSquare, 0xF9,  // 00 blank ☺ ☻ ♥ ♦ ♣ ♠ •
    0xDB, 'o', 0xDB, kSquare, kSquare, kSquare, kSquare, '*',   // 08 ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    '>',  '<', 0xB3, '!',     kSquare, kSquare, 0xDC,    0xB3,  // 10 ► ◄ ↕ ‼ ¶ § ▬ ↨
    '^',  'v', '>',  '<',     0xC0,    0xC4,    '^',     'v',   // 18 ↑ ↓ → ← ∟ ↔ ▲ ▼
};

const std::array<char, 256>& cp437Bytes() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<char>(cp437StandIn(static_cast<std::uint8_t>(b)));
    return t;
  }();
  return table;
}

}  // namespace

std::uint8_t cp437StandIn(std::uint8_t glyph) {
  if (glyph < 0x20) return kStandIns[glyph];
  if (glyph == 0x7F) return '^';  // ⌂
  return glyph;
}

std::string_view glyphBytes(std::uint8_t glyph, GlyphEncoding encoding) {
  if (encoding == GlyphEncoding::Utf8) return cp437::toUtf8(glyph);
  return std::string_view(&cp437Bytes()[glyph], 1);
}
