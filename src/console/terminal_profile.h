#pragma once
// What the terminal renders, from the environment it runs in: the colour
// depth (COLORTERM, TERM), whether it speaks CP437 bytes rather than UTF-8
// (TERM, the locale's character set), whether it blinks faithfully and
// whether it erases in the colour set.

#include <string>
#include <string_view>

#include "console/key_decoder.h"
#include "console/renderer.h"

struct TerminalEnvironment {
  std::string term;         // TERM
  std::string colorTerm;    // COLORTERM
  std::string lcAll;        // LC_ALL
  std::string lcCtype;      // LC_CTYPE
  std::string lang;         // LANG
  std::string tmux{};       // TMUX
  std::string sty{};        // STY, set inside GNU screen
  std::string wtSession{};  // WT_SESSION
  std::string blink{};      // ZANK_APP_BLINK: "terminal" or "program"
  // terminfo's bce flag for TERM; read by the caller, false where unknown.
  bool terminfoBackColorErase = false;
};

// The variables of this process.
TerminalEnvironment processEnvironment();

DisplayProfile chooseDisplayProfile(const TerminalEnvironment& env);

// Who blinks: ZANK_APP_BLINK where it says, else the program in terminals
// that do not blink SGR 5 faithfully.
BlinkBy chooseBlink(const TerminalEnvironment& env);
// Back-colour erase: tmux always, GNU screen never, others as terminfo says.
bool erasesInColourSet(const TerminalEnvironment& env);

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
