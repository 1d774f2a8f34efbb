#pragma once
// What the terminal renders, from the environment it runs in: the colour
// depth (a forced setting, COLORTERM, the terminal's replies, terminfo,
// TERM), whether it speaks CP437 bytes rather than UTF-8 (TERM, the locale's
// character set), whether it blinks faithfully and whether it erases in the
// colour set. What TERM and the replies say is the table of terminals'
// (terminal_table.h); the rules here weigh it against the rest.

#include <optional>
#include <string>
#include <string_view>

#include "terminal/display_profile.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_replies.h"
#include "terminal/terminal_table.h"
#include "terminal/terminfo_facts.h"

struct TerminalEnvironment {
  std::string term;         // TERM
  std::string colorTerm;    // COLORTERM
  std::string lcAll;        // LC_ALL
  std::string lcCtype;      // LC_CTYPE
  std::string lang;         // LANG
  std::string sty;          // STY: set inside GNU screen
  std::string colors;       // ZANK_APP_COLORS: "16", "256" or "24bit" forces the depth
  std::string tmux{};       // TMUX
  std::string wtSession{};  // WT_SESSION
  std::string blink{};      // ZANK_APP_BLINK: "terminal" or "program"
};

// The variables of this process.
TerminalEnvironment processEnvironment();

// A network client's terminal: the type it told (none: a BBS terminal, the
// PC's own), and only the program's own settings of the operator's
// environment; the locale on the server says nothing of the client.
TerminalEnvironment clientEnvironment(std::string_view terminalType, const TerminalEnvironment& operatorEnv);

// The profile before the terminal is asked anything.
DisplayProfile chooseDisplayProfile(const TerminalEnvironment& env, const TerminfoFacts& terminfo = {});
// Forced by ZANK_APP_COLORS; else the most that COLORTERM, TERM, terminfo
// and the replies show: 24-bit, 256 or 16.
ColorDepth chooseColorDepth(const TerminalEnvironment& env, const TerminfoFacts& terminfo, const ColorReplies& replies);
// Whether the terminal is to be asked whether it shows 24-bit colour: not
// when the answer is known already, nor where a question shows on the
// screen or is answered wrongly (GNU screen, the Linux console, CP437
// terminals).
bool shouldAskColors(const TerminalEnvironment& env);

// Who blinks: ZANK_APP_BLINK where it says, else the program in terminals
// that do not blink SGR 5 faithfully: as a known terminal's answer says,
// else as a multiplexer it runs in (TMUX, STY), TERM or WT_SESSION does.
BlinkBy chooseBlink(const TerminalEnvironment& env, const ColorReplies& replies = {});

// How the editor's cursor is to show: recoloured where the terminal puts
// its cursor's colour back on OSC 112 (xterm, VTE, kitty, alacritty), drawn
// by the program where the colour set could never be put back (urxvt, st),
// else as the terminal has it. Known by what it answered, else by TERM.
CursorLook chooseCursor(const TerminalEnvironment& env, const ColorReplies& replies = {});

// The glyph encoding the encoding probe's answer proves: the cursor in
// column 2 after one "£" is UTF-8, in column 3 a single-byte set.
std::optional<GlyphEncoding> encodingFromColumn(std::optional<int> column);
// Whether a client's terminal type leaves its encoding to be asked: not for
// the names that speak CP437, nor for ours that speak UTF-8.
bool encodingUnsettled(std::string_view terminalType);
// Back-colour erase as tmux or GNU screen does, inside one (TMUX, STY); else
// as TERM's row says (GNU screen's never), else as terminfo says.
bool erasesInColourSet(const TerminalEnvironment& env, const TerminfoFacts& terminfo);

// The glyphs of a door whose output a board reads: code page 437, as boards
// read it, unless TERM or the locale plainly says UTF-8; a TERM that names
// a CP437 terminal decides first.
GlyphEncoding boardGlyphs(const TerminalEnvironment& env);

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
