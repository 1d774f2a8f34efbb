#include "terminal/terminal_table.h"

#include <fnmatch.h>

#include <optional>
#include <string>
#include <utility>

namespace {

constexpr auto kProgram = BlinkBy::Program;
constexpr auto kTerminal = BlinkBy::Terminal;

// Where TERM matches more than one row, the first row that says a fact
// decides it: terminals before the variants of every name.
constexpr KnownTerminal kTerminals[] = {
    // Its TERM is everyone's (xterm's names, below): known as itself by its
    // answer alone. As of 379 it shows SGR 5 steady.
    {.name = "xterm", .reply = "41;", .facts = {.blink = kProgram, .cursor = CursorLook::Recolored}},
    // As of 9.30 it neither resets a cursor colour on OSC 112 nor tells it
    // when asked.
    {.name = "urxvt", .terms = "rxvt*", .reply = "85;", .facts = {.blink = kProgram, .cursor = CursorLook::Soft}},
    // As of 3.9 it shows SGR 5 steady.
    {.name = "mlterm",
     .terms = "mlterm*",
     .reply = "24;",
     .facts = {.blink = kProgram, .cursor = CursorLook::Terminal}},
    {.name = "vte", .reply = "65;", .facts = {.blink = kTerminal, .cursor = CursorLook::Recolored}},
    {.name = "kitty",
     .terms = "xterm-kitty",
     .reply = "1;4000;",
     .facts = {.blink = kProgram, .cursor = CursorLook::Recolored}},
    {.name = "alacritty",
     .terms = "alacritty*",
     .reply = "0;1700;",
     .facts = {.blink = kProgram, .cursor = CursorLook::Recolored}},
    // Known by TMUX; its terminfo entries lack the flag, though it erases in
    // the colour set. A multiplexer answers for itself and passes SGR 5 to
    // the terminal outside, which may not blink: the program blinks.
    {.name = kTmux,
     .reply = "84;0;0",
     .wholeReply = true,
     .facts = {.blink = kProgram, .cursor = CursorLook::Terminal, .backColorErase = true}},
    // Also known by STY. It erases to the default background unless
    // configured otherwise, and answers a colour's question wrongly.
    {.name = kGnuScreen,
     .terms = "screen*",
     .reply = "83;",
     .facts = {.blink = kProgram, .cursor = CursorLook::Terminal, .backColorErase = false, .mayAsk = false}},
    // It says xterm, and blinks as a bright background. It takes 24-bit
    // colour (since 0.71) where its 16 are its own palette, not the PC's.
    {.name = "putty",
     .reply = "0;136;0",
     .wholeReply = true,
     .facts = {.colors = ColorDepth::TrueColor, .blink = kProgram, .cursor = CursorLook::Terminal}},
    // The web page's: it does not blink at all.
    {.name = "xterm.js",
     .terms = "zank-web-direct",
     .reply = "0;276;0",
     .wholeReply = true,
     .facts = {.blink = kProgram, .cursor = CursorLook::Terminal}},
    // No Secondary Device Attributes; as urxvt, it keeps a cursor colour for good.
    {.name = "st", .terms = "st|st-*", .facts = {.cursor = CursorLook::Soft}},
    // Known by WT_SESSION alone; its TERM is xterm's.
    {.name = kWindowsTerminal, .facts = {.blink = kProgram}},
    // Those that say xterm and answer nothing known: xterm itself, or one
    // that may blink no more faithfully.
    {.name = "xterm's names", .terms = "xterm*", .facts = {.blink = kProgram}},
    // A question would show on the screen.
    {.name = "the Linux console", .terms = "linux", .facts = {.mayAsk = false}},
    {.name = "dumb", .terms = "dumb", .facts = {.mayAsk = false}},
    // ANSI.SYS and the BBS clients show CP437 bytes as PC glyphs; a family
    // also covers its variants ("pcansi-m"), "ansi80x" the rows that follow.
    {.name = "ansi.sys",
     .terms = "ansi|ansi-bbs|ansi-m|ansi.sys|ansi.sysk|ansi.sys-old|ansisys|ansi80x[0-9]*",
     .facts = {.glyphs = GlyphEncoding::Cp437, .mayAsk = false}},
    {.name = "pcansi", .terms = "pcansi|pcansi-*", .facts = {.glyphs = GlyphEncoding::Cp437, .mayAsk = false}},
    {.name = "syncterm", .terms = "syncterm|syncterm-*", .facts = {.glyphs = GlyphEncoding::Cp437, .mayAsk = false}},
    {.name = "cons25", .terms = "cons25", .facts = {.glyphs = GlyphEncoding::Cp437, .mayAsk = false}},
    {.name = "pc3", .terms = "pc3", .facts = {.glyphs = GlyphEncoding::Cp437, .mayAsk = false}},
    // What terminfo's names of every terminal's variants say.
    {.name = "direct colour", .terms = "*-direct", .facts = {.colors = ColorDepth::TrueColor}},
    {.name = "256 colours", .terms = "*256color*", .facts = {.colors = ColorDepth::Indexed256}},
    {.name = "UTF-8", .terms = "*utf8*|*utf-8*", .facts = {.glyphs = GlyphEncoding::Utf8}},
};

constexpr const KnownTerminal* rowCalled(std::string_view name) {
  for (const KnownTerminal& row : kTerminals) {
    if (row.name == name) return &row;
  }
  return nullptr;
}
static_assert(rowCalled(kTmux) && rowCalled(kGnuScreen) && rowCalled(kWindowsTerminal), "the rules name these rows");

bool matchesTerm(std::string_view terms, const std::string& term) {
  while (!terms.empty()) {
    const auto bar = terms.find('|');
    const std::string pattern(terms.substr(0, bar));
    if (fnmatch(pattern.c_str(), term.c_str(), FNM_CASEFOLD) == 0) return true;
    terms = bar == std::string_view::npos ? std::string_view() : terms.substr(bar + 1);
  }
  return false;
}

template <typename T>
void fillUnsaid(std::optional<T>& fact, const std::optional<T>& said) {
  if (!fact) fact = said;
}

}  // namespace

const KnownTerminal* identifyTerminal(std::string_view secondary) {
  for (const KnownTerminal& row : kTerminals) {
    if (row.reply.empty()) continue;
    if (row.wholeReply ? secondary == row.reply : secondary.starts_with(row.reply)) return &row;
  }
  return nullptr;
}

const KnownTerminal& knownTerminal(std::string_view name) { return *rowCalled(name); }

TerminalFacts factsOfTerm(std::string_view term) {
  // Each choice of a session's display asks again for its one TERM, and
  // every row's patterns cost a match: the last answer is kept.
  thread_local std::optional<std::pair<std::string, TerminalFacts>> last;
  if (last && last->first == term) return last->second;
  const std::string name(term);
  TerminalFacts facts;
  for (const KnownTerminal& row : kTerminals) {
    if (!matchesTerm(row.terms, name)) continue;
    fillUnsaid(facts.colors, row.facts.colors);
    fillUnsaid(facts.blink, row.facts.blink);
    fillUnsaid(facts.cursor, row.facts.cursor);
    fillUnsaid(facts.backColorErase, row.facts.backColorErase);
    fillUnsaid(facts.glyphs, row.facts.glyphs);
    fillUnsaid(facts.mayAsk, row.facts.mayAsk);
  }
  last.emplace(name, facts);
  return facts;
}
