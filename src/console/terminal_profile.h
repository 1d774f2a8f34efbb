#pragma once
// What the terminal renders, from the environment it runs in: the colour
// depth (COLORTERM, TERM) and whether it speaks CP437 bytes rather than UTF-8
// (TERM, the locale's character set).

#include <string>
#include <string_view>

#include "console/key_decoder.h"
#include "console/renderer.h"

struct TerminalEnvironment {
  std::string term;       // TERM
  std::string colorTerm;  // COLORTERM
  std::string lcAll;      // LC_ALL
  std::string lcCtype;    // LC_CTYPE
  std::string lang;       // LANG
};

// The variables of this process.
TerminalEnvironment processEnvironment();

DisplayProfile chooseDisplayProfile(const TerminalEnvironment& env);

// Whether TERM names a BBS-style terminal that speaks CP437 bytes.
bool isCp437TerminalName(std::string_view term);
// The character set part of the locale in force ("UTF-8" of "en_US.UTF-8"),
// or empty when it names none.
std::string localeCharset(const TerminalEnvironment& env);
// Whether a character set name is the PC's (CP437, IBM437, ...).
bool isCp437Charset(std::string_view charset);

// Typed bytes come in the charset the glyphs go out in.
inline InputCharset inputCharsetFor(const DisplayProfile& profile) {
  return profile.glyphs == GlyphEncoding::Cp437 ? InputCharset::Cp437 : InputCharset::Utf8;
}
