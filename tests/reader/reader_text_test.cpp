#include "reader/reader_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The PC's glyphs of 0x01-0x1F, then of 0x7F.
constexpr std::string_view kControlGlyphs = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂";

// In the order of kControlGlyphs, so the two can be compared whole. NUL is left out because it
// shows as a plain space and is checked separately.
std::string controlBytes() {
  std::string bytes;
  for (int b = 0x01; b < 0x20; ++b) bytes += static_cast<char>(b);
  return bytes + "\x7f";
}

// Looks at bytes, not code points. UTF-8 sequences consist of bytes from 0x80 up and so don't
// count, while a line feed does.
bool holdsAControl(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

TEST(ReaderText, ControlCodesShowAsTheirPcGlyphs) {
  EXPECT_EQ(shownGlyphs(controlBytes(), GlyphEncoding::Utf8), kControlGlyphs);
  // The length is given because the text starts with NUL, which would otherwise end it at once.
  // NUL and the space both come out as spaces.
  EXPECT_EQ(shownGlyphs(std::string("\0 \xff\xb0\xc4", 5), GlyphEncoding::Utf8), "  \u00a0░─");
  // On a CP437 terminal every byte goes out as itself but the controls,
  // which take printable stand-ins.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string shown = shownGlyphs(all, GlyphEncoding::Cp437);
  // One byte out for each byte in, so the offset in the result is the byte's own value. The checks
  // below index by it, hence the ASSERT.
  ASSERT_EQ(shown.size(), 256u);
  EXPECT_FALSE(holdsAControl(shown));
  for (int b = 0x20; b < 256; ++b) {
    if (b != 0x7F) {
      EXPECT_EQ(static_cast<unsigned char>(shown[static_cast<std::size_t>(b)]), b) << b;
    }
  }
  EXPECT_EQ(shown.substr(1, 2), "oo");  // the faces
  EXPECT_EQ(shown.substr(0x18, 4), "^v><");  // the arrows
}

TEST(ReaderText, NamesShowWithoutControls) {
  struct Case {
    std::string name;
    std::string utf8;
    std::string cp437;
  };
  const Case cases[] = {
      {"20261224T235959Z-K3F9QA-ZANK-APP.ART", "20261224T235959Z-K3F9QA-ZANK-APP.ART",
       "20261224T235959Z-K3F9QA-ZANK-APP.ART"},
      {"a\nb\x1b[2J\x7f", "a◙b←[2J⌂", "a\xdb" "b<[2J^"},
      {"café ☺", "café ☺", "caf\x82 o"},  // CP437's ☺ is byte 0x01: its stand-in
      {"snow ☃", "snow ☃", "snow ?"},
      {"c1 \xc2\x9b" "31m", "c1 ?31m", "c1 ?31m"},  // U+009B, the 8-bit CSI
      {"bad \xff\xc3 \xe2\x94", "bad ?? ??", "bad ?? ??"},
      {"overlong \xc0\xaf surrogate \xed\xa0\x80", "overlong ?? surrogate ???", "overlong ?? surrogate ???"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shownName(c.name, GlyphEncoding::Utf8), c.utf8);
    EXPECT_EQ(shownName(c.name, GlyphEncoding::Cp437), c.cp437);
    EXPECT_FALSE(holdsAControl(shownName(c.name, GlyphEncoding::Cp437)));
  }
}

// Every name spelled one way, so a script that decodes %XX gets the bytes
// back whether they were UTF-8 or not.
TEST(ReaderText, NamesArePercentEncodedForScripts) {
  const std::pair<std::string, std::string> cases[] = {
      {"20261224T235959Z-K3F9QA-ZANK-APP.ART", "20261224T235959Z-K3F9QA-ZANK-APP.ART"},
      {"say \"hi\" ~{}\\", "say \"hi\" ~{}\\"},  // printable ASCII as it is
      {"100%", "100%25"},
      {"%41", "%2541"},
      {"bad \xff\xc3.txt", "bad %FF%C3.txt"},
      {"caf\xc3\xa9", "caf%C3%A9"},  // UTF-8 too: one spelling for all
      {"a\nb\x1b[2J\x7f", "a%0Ab%1B[2J%7F"},
      {std::string("nul\0", 4), "nul%00"},
      {"", ""},
  };
  for (const auto& [name, encoded] : cases) EXPECT_EQ(percentEncoded(name), encoded) << name;
}

TEST(ReaderText, JsonStringsAreEscapedAndValid) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"a\nb\tc\x01\x1f\x7f", "\"a\\u000ab\\u0009c\\u0001\\u001f\\u007f\""},
      {"c1 \xc2\x9b", "\"c1 \\u009b\""},
      {"☺ ½ \xf0\x9f\x98\x80", "\"☺ ½ \xf0\x9f\x98\x80\""},
      {"bad \xff", "\"bad \xef\xbf\xbd\""},
      {"", "\"\""},
  };
  for (const auto& [text, json] : cases) {
    EXPECT_EQ(jsonString(text), json) << text;
    EXPECT_FALSE(holdsAControl(jsonString(text))) << text;
  }
}

// On a terminal the program's own rules; to a pipe or a file UTF-8 unless
// the locale says CP437, whatever TERM says.
TEST(ReaderText, TheEncodingFollowsTheTerminalOrTheLocale) {
  struct Case {
    const char* name;
    TerminalEnvironment env;
    bool toTerminal;
    GlyphEncoding expected;
  };
  auto env = [](std::string term, std::string lcAll, std::string lang) {
    TerminalEnvironment e;
    e.term = std::move(term);
    e.lcAll = std::move(lcAll);
    e.lang = std::move(lang);
    return e;
  };
  // The same TERM=ansi means CP437 on a terminal and UTF-8 in a pipe, which has no terminal to
  // suit. Where LC_ALL and LANG disagree, LC_ALL wins.
  const Case cases[] = {
      {"xterm in UTF-8", env("xterm-256color", "", "en_US.UTF-8"), true, GlyphEncoding::Utf8},
      {"a BBS terminal", env("ansi", "", "en_US.UTF-8"), true, GlyphEncoding::Cp437},
      {"syncterm", env("syncterm", "", ""), true, GlyphEncoding::Cp437},
      {"a CP437 locale on a terminal", env("xterm", "en_US.IBM437", ""), true, GlyphEncoding::Cp437},
      {"a pipe under TERM=ansi", env("ansi", "", "C.UTF-8"), false, GlyphEncoding::Utf8},
      {"a pipe in a CP437 locale", env("xterm", "", "en_US.CP437"), false, GlyphEncoding::Cp437},
      {"a pipe, LC_ALL first", env("ansi", "C.UTF-8", "en_US.CP437"), false, GlyphEncoding::Utf8},
      {"a pipe with no locale", env("", "", ""), false, GlyphEncoding::Utf8},
  };
  for (const Case& c : cases) EXPECT_EQ(readerEncoding(c.env, c.toTerminal), c.expected) << c.name;
}

}  // namespace
