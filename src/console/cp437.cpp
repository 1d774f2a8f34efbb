#include "console/cp437.h"

#include <stdexcept>

namespace cp437 {
namespace {

// The pairs are sorted by code point, so a duplicate would sit next to its twin and comparing
// neighbours is enough.
constexpr bool eachGlyphHasOneByte() {
  const auto& pairs = detail::kByCodePoint;
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    if (pairs[i].first == pairs[i - 1].first) return false;
  }
  return true;
}
static_assert(eachGlyphHasOneByte(), "the way back from a code point must be unambiguous");

// A glyph's UTF-8 form: at most three bytes, CP437 holding nothing past
// the Basic Multilingual Plane.
struct Utf8Glyph {
  std::array<char, 3> bytes;
  std::uint8_t size;
};

constexpr Utf8Glyph encodeUtf8(char32_t cp) {
  if (cp < 0x80) return {{static_cast<char>(cp), 0, 0}, 1};
  if (cp < 0x800) return {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}, 2};
  return {{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F))},
          3};
}

// Built by the compiler: every glyph drawn is looked up here.
constexpr std::array<Utf8Glyph, 256> kUtf8 = [] {
  std::array<Utf8Glyph, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) table[b] = encodeUtf8(kCodePoints[b]);
  return table;
}();
static_assert(std::all_of(kCodePoints.begin(), kCodePoints.end(), [](char32_t cp) { return cp < 0x10000; }));

}  // namespace

std::string_view toUtf8(std::uint8_t byte) { return {kUtf8[byte].bytes.data(), kUtf8[byte].size}; }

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

constexpr std::uint8_t standInOf(std::uint8_t glyph) {
  if (glyph < 0x20) return kStandIns[glyph];
  if (glyph == 0x7F) return '^';  // ⌂
  return glyph;
}

constexpr std::array<char, 256> kCp437Bytes = [] {
  std::array<char, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) table[b] = static_cast<char>(standInOf(static_cast<std::uint8_t>(b)));
  return table;
}();

}  // namespace

std::uint8_t cp437StandIn(std::uint8_t glyph) { return standInOf(glyph); }

std::string_view glyphBytes(std::uint8_t glyph, GlyphEncoding encoding) {
  if (encoding == GlyphEncoding::Utf8) return cp437::toUtf8(glyph);
  return std::string_view(&kCp437Bytes[glyph], 1);
}
