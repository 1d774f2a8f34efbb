#pragma once
// The terminals the display tells apart, a row each: how one is known (the
// TERM names it goes by, its answer to Secondary Device Attributes) and what
// it is known to do. What a row leaves unsaid is left to the next row its
// TERM matches, then to terminfo and the terminal's answers. The program's
// settings and the variables that name no terminal are the rules around the
// table (terminal_profile.h).

#include <cstddef>
#include <optional>
#include <string_view>

#include "terminal/display_profile.h"

// The longest terminal type the program keeps of what a client tells; a
// longer one names no terminal it knows.
inline constexpr std::size_t kMaxTerminalType = 40;

// What a terminal does, each fact unsaid where it does as others do.
struct TerminalFacts {
  // At least this many colours, whatever terminfo and the answers say.
  std::optional<ColorDepth> colors{};
  // Program where its SGR 5 is unfaithful: ignored, shown as a bright
  // background, on the default background only, or faded.
  std::optional<BlinkBy> blink{};
  std::optional<CursorLook> cursor{};
  // Whether a clear fills with the colour set, over what terminfo says.
  std::optional<bool> backColorErase{};
  // CP437: it shows the PC's bytes; UTF-8: its name says so plainly.
  std::optional<GlyphEncoding> glyphs{};
  // False where a question shows on the screen or is answered wrongly.
  std::optional<bool> mayAsk{};
  friend bool operator==(const TerminalFacts&, const TerminalFacts&) = default;
};

struct KnownTerminal {
  std::string_view name{};
  // Its TERM names, lower case, '|' between them, each a shell pattern
  // ("rxvt*", "ansi80x[0-9]*"). None where it goes by others' names only.
  std::string_view terms{};
  // The Secondary Device Attributes' parameters, as measured: matched at the
  // start (versions follow), or whole where another's share that start.
  std::string_view reply{};
  bool wholeReply = false;
  // By its answer only what may change once the display shows: colours,
  // blink, cursor; the rest is settled before any question.
  TerminalFacts facts{};
};

// The rows the rules name: terminals known by a variable they set.
inline constexpr std::string_view kTmux = "tmux";                   // TMUX
inline constexpr std::string_view kGnuScreen = "screen";            // STY
inline constexpr std::string_view kWindowsTerminal = "windows terminal";  // WT_SESSION

// The terminal that answered `secondary`; null when none known.
const KnownTerminal* identifyTerminal(std::string_view secondary);
// The row called `name`, one of those above.
const KnownTerminal& knownTerminal(std::string_view name);
// What the rows that TERM matches say, each fact as the first of them that
// says it; any case.
TerminalFacts factsOfTerm(std::string_view term);
