#pragma once
// The one converter between the PC character set (CP437) and Unicode.
// Texts are written as legible UTF-8 in the source and turned into CP437
// bytes here (art tables at compile time, see common/cp437_text.h), and
// CP437 bytes go out again as UTF-8 glyphs or, to a terminal that speaks
// them, as bytes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace cp437 {

// The Unicode code point of each CP437 byte, with 0x01-0x1F and 0x7F as the
// PC's graphic glyphs and 0x00 as a blank.
inline constexpr std::array<char32_t, 256> kCodePoints = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

namespace detail {
// Code point and byte pairs sorted by code point, for the way back; bytes
// that stand for a control or an ASCII character are not among them.
constexpr auto byCodePoint() {
  std::array<std::pair<char32_t, std::uint8_t>, 128 + 31 + 1> pairs{};
  std::size_t next = 0;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte >= 0x20 && byte < 0x7F) continue;
    pairs[next++] = {kCodePoints[byte], static_cast<std::uint8_t>(byte)};
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}
inline constexpr auto kByCodePoint = byCodePoint();
}  // namespace detail

// The Unicode code point of a CP437 byte.
constexpr char32_t toCodePoint(std::uint8_t byte) { return kCodePoints[byte]; }

// The UTF-8 form of a CP437 byte's glyph (0x00 gives a space).
std::string_view toUtf8(std::uint8_t byte);

// The CP437 byte for a code point, or -1 if CP437 has no such glyph.
// Code points below 0x80 map to themselves.
constexpr int fromCodePoint(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  const auto& pairs = detail::kByCodePoint;
  const auto* at = std::lower_bound(pairs.begin(), pairs.end(), codePoint,
                                    [](const auto& pair, char32_t wanted) { return pair.first < wanted; });
  return at != pairs.end() && at->first == codePoint ? at->second : -1;
}

enum class Fault { None, MalformedUtf8, OverlongUtf8, NotInCp437 };

// UTF-8 text as code points, each handed to `out`, which returns whether
// to go on; stops at the first fault: a cut or malformed sequence, a
// surrogate or a point past U+10FFFF, an overlong form.
template <typename Out>
constexpr Fault decodeUtf8(std::string_view utf8, Out out) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80            ? 0
                      : (lead & 0xE0) == 0xC0 ? 1
                      : (lead & 0xF0) == 0xE0 ? 2
                      : (lead & 0xF8) == 0xF0 ? 3
                                              : -1;
    if (extra < 0 || utf8.size() - i <= static_cast<std::size_t>(extra)) return Fault::MalformedUtf8;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) return Fault::MalformedUtf8;
      cp = (cp << 6) | (cont & 0x3F);
    }
    constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[extra]) return Fault::OverlongUtf8;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Fault::MalformedUtf8;
    if (!out(cp)) return Fault::None;
    i += 1 + extra;
  }
  return Fault::None;
}

// UTF-8 text to CP437 bytes, each handed to `out`; stops at the first fault.
// The same steps run at compile time for the art and at run time elsewhere.
template <typename Out>
constexpr Fault convertUtf8(std::string_view utf8, Out out) {
  Fault missing = Fault::None;
  const Fault fault = decodeUtf8(utf8, [&](char32_t cp) {
    const int byte = fromCodePoint(cp);
    if (byte < 0) {
      missing = Fault::NotInCp437;
      return false;
    }
    out(static_cast<char>(byte));
    return true;
  });
  return fault != Fault::None ? fault : missing;
}

// UTF-8 text to CP437 bytes at run time. Throws std::invalid_argument on
// malformed UTF-8 or a character CP437 cannot show.
std::string fromUtf8(std::string_view utf8);

}  // namespace cp437

// How glyphs go out: UTF-8, or CP437 bytes for a terminal that speaks them.
enum class GlyphEncoding { Utf8, Cp437 };

// The bytes that show a CP437 glyph: its UTF-8 form, or on a CP437 terminal
// the byte itself, with a printable stand-in for the control codes
// 0x00-0x1F and 0x7F.
std::string_view glyphBytes(std::uint8_t glyph, GlyphEncoding encoding);
std::uint8_t cp437StandIn(std::uint8_t glyph);
