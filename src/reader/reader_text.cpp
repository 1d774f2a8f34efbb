/*
 * Spells received bytes as text that holds no raw control codes. Answers are CP437 and map byte by
 * byte to glyphs, while names and JSON text are walked as UTF-8 through decodeUtf8, one character
 * at a time or one byte where the input is malformed, so each loop moves forward. CP437 text meant
 * for jsonString has to pass through shownGlyphs as UTF-8 first.
 */
#include "reader/reader_text.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>

#include "console/cp437.h"

namespace {

struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

// The code point at the start of `text`; none for a byte that starts no
// well-formed UTF-8 (overlong forms, surrogates and beyond U+10FFFF too).
std::optional<Decoded> decodeUtf8(std::string_view text) {
  // Reads the first byte unchecked, so `text` must not be empty; the callers' loops see to that.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return Decoded{lead, 1};
  // The lead byte's high bits give the number of bytes to follow. 0 here marks a stray
  // continuation byte or a lead of 0xF8 and up.
  const std::size_t extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
  if (extra == 0 || text.size() <= extra) return std::nullopt;
  // The mask keeps the lead's payload: 5, 4 or 3 bits for 1, 2 or 3 further bytes. E2 98 BA starts
  // as 0x2, becomes 0x98, then 0x263A.
  char32_t cp = lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto cont = static_cast<unsigned char>(text[k]);
    if ((cont & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (cont & 0x3F);
  }
  // The smallest code point that needs each length, indexed by `extra`. C0 AF decodes to 0x2F,
  // below 0x80, and is refused as overlong.
  constexpr std::array<char32_t, 4> kShortest = {0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, extra + 1};
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace

GlyphEncoding readerEncoding(const TerminalEnvironment& env, bool toTerminal) {
  if (toTerminal) return chooseDisplayProfile(env).glyphs;
  return isCp437Charset(localeCharset(env)) ? GlyphEncoding::Cp437 : GlyphEncoding::Utf8;
}

GlyphEncoding readerEncoding(std::FILE* out) {
  // A null stream, or one without a descriptor, counts as no terminal.
  const int fd = out == nullptr ? -1 : fileno(out);
  return readerEncoding(processEnvironment(), fd >= 0 && isatty(fd) == 1);
}

std::string shownGlyphs(std::string_view cp437, GlyphEncoding encoding) {
  std::string out;
  out.reserve(cp437.size() * (encoding == GlyphEncoding::Utf8 ? 3 : 1));
  for (char byte : cp437) out += glyphBytes(static_cast<std::uint8_t>(byte), encoding);
  return out;
}

std::string shownName(std::string_view name, GlyphEncoding encoding) {
  std::string out;
  while (!name.empty()) {
    const auto decoded = decodeUtf8(name);
    const std::size_t length = decoded ? decoded->length : 1;
    // C1 controls are well-formed UTF-8 but must not reach a terminal, so they share the '?' of
    // malformed bytes.
    if (!decoded || (decoded->codePoint >= 0x80 && decoded->codePoint < 0xA0)) {
      out += '?';
    } else if (decoded->codePoint < 0x20 || decoded->codePoint == 0x7F) {
      out += glyphBytes(static_cast<std::uint8_t>(decoded->codePoint), encoding);
    } else if (encoding == GlyphEncoding::Utf8) {
      out += name.substr(0, length);
    } else {
      // Through the stand-ins: the glyphs of the control codes are CP437's
      // bytes 0x01-0x1F, which must not go out raw.
      const int byte = cp437::fromCodePoint(decoded->codePoint);
      out += byte < 0 ? std::string_view("?") : glyphBytes(static_cast<std::uint8_t>(byte), encoding);
    }
    name.remove_prefix(length);
  }
  return out;
}

std::string percentEncoded(std::string_view name) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // A space stays as it is; "50%" becomes "50%25", and a UTF-8 "é" becomes "%C3%A9".
    if (byte >= 0x20 && byte < 0x7F && byte != '%') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  while (!utf8.empty()) {
    const auto decoded = decodeUtf8(utf8);
    const std::size_t length = decoded ? decoded->length : 1;
    if (!decoded) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (decoded->codePoint == '"' || decoded->codePoint == '\\') {
      out += '\\';
      out += static_cast<char>(decoded->codePoint);
    } else if (isControl(decoded->codePoint)) {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[decoded->codePoint >> 4];
      out += kHex[decoded->codePoint & 0x0F];
    } else {
      out += utf8.substr(0, length);
    }
    utf8.remove_prefix(length);
  }
  return out + "\"";
}
