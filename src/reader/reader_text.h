#pragma once
// How the reader's output spells what arrived. An answer's bytes are CP437
// and every one of them is shown as its PC glyph, the control codes too
// (0x01 as ☺, a line feed as ◙), so no answer can start a line of its own or
// send the reader's terminal a control; on a CP437 terminal the control
// codes go out as their printable stand-ins. Nothing here writes a
// byte below 0x20 or 0x7F.

#include <cstdio>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "terminal/terminal_profile.h"

// The glyph encoding of the reader's output: on a terminal as the program
// chooses for its screen, elsewhere (a pipe, a file) UTF-8 unless the locale
// says CP437.
GlyphEncoding readerEncoding(const TerminalEnvironment& env, bool toTerminal);
// For `out` in this process's environment.
GlyphEncoding readerEncoding(std::FILE* out);

// CP437 bytes as their glyphs.
std::string shownGlyphs(std::string_view cp437, GlyphEncoding encoding);

// A file's name, bytes that are mostly UTF-8: its characters as they are
// (on a CP437 terminal those CP437 has), a control code as its PC glyph, a
// byte that is no UTF-8 or a character the terminal cannot show as '?'.
std::string shownName(std::string_view name, GlyphEncoding encoding);

// A file's name as a script can open it again: printable ASCII as it is but
// '%', every other byte (and '%') as %XX in upper-case hex. Every name is
// spelled so, or none could be told from a name that holds "%41".
std::string percentEncoded(std::string_view name);

// A JSON string, quotes included, of bytes that are mostly UTF-8: control
// codes (C0, DEL and C1) escaped, a byte that is no UTF-8 as U+FFFD, so the
// result is always valid UTF-8 without a raw control.
std::string jsonString(std::string_view utf8);
