/*
 * Weighs what the environment variables, the table of terminals, terminfo and the terminal's own
 * replies say, and settles colours, glyphs, blinking, cursor and erasing from them. An empty
 * string stands for an unset variable throughout, and a fact missing from a table row hands the
 * decision to the next source. chooseDisplayProfile works without replies; the choosers that take
 * ColorReplies can be called again once answers are in, with the same environment.
 */
#include "terminal/terminal_profile.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// Folds ASCII letters by hand, so the result does not hang on the C locale; other bytes pass
// unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Unset and set-but-empty give the same result. The value is copied because a later change to the
// environment may overwrite what getenv points to.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string{} : std::string(value);
}

}  // namespace

TerminalEnvironment processEnvironment() {
  // These seven go by position and must follow the order of the struct's fields: all are strings,
  // so a swapped pair would still compile.
  TerminalEnvironment env{variable("TERM"), variable("COLORTERM"), variable("LC_ALL"), variable("LC_CTYPE"),
                          variable("LANG"), variable("STY"),       variable("ZANK_APP_COLORS")};
  env.tmux = variable("TMUX");
  env.wtSession = variable("WT_SESSION");
  env.blink = variable("ZANK_APP_BLINK");
  return env;
}

// The locale, COLORTERM, TMUX, STY and WT_SESSION stay empty, so the choosers pass over those
// sources for a client.
TerminalEnvironment clientEnvironment(std::string_view terminalType, const TerminalEnvironment& operatorEnv) {
  TerminalEnvironment env;
  env.term = terminalType.empty() ? "ansi" : std::string(terminalType);
  env.colors = operatorEnv.colors;
  env.blink = operatorEnv.blink;
  return env;
}

// The two UTF-8 bytes of "£" show as two glyphs in a single-byte set, hence column 3. A missing
// column equals neither number and proves nothing.
std::optional<GlyphEncoding> encodingFromColumn(std::optional<int> column) {
  if (column == 2) return GlyphEncoding::Utf8;
  if (column == 3) return GlyphEncoding::Cp437;
  return std::nullopt;
}

bool encodingUnsettled(std::string_view terminalType) {
  return !terminalType.empty() && !isCp437TerminalName(terminalType);
}

namespace {

// A row that does not state its blink compares unequal to Program, so it counts as no.
bool rowBlinksByProgram(std::string_view name) { return knownTerminal(name).facts.blink == BlinkBy::Program; }

// Until a known terminal answers: a multiplexer it runs in, TERM or Windows
// Terminal's variable may each know the blink unfaithful; none knows it
// faithful for the others.
BlinkBy guessedBlink(const TerminalEnvironment& env) {
  const bool unfaithful = (!env.tmux.empty() && rowBlinksByProgram(kTmux)) ||
                          (!env.sty.empty() && rowBlinksByProgram(kGnuScreen)) ||
                          factsOfTerm(env.term).blink == BlinkBy::Program ||
                          (!env.wtSession.empty() && rowBlinksByProgram(kWindowsTerminal));
  return unfaithful ? BlinkBy::Program : BlinkBy::Terminal;
}

}  // namespace

BlinkBy chooseBlink(const TerminalEnvironment& env, const ColorReplies& replies) {
  // An unset or unrecognised setting matches neither word and leaves the choice to detection.
  const std::string setting = lower(env.blink);
  if (setting == "terminal") return BlinkBy::Terminal;
  if (setting == "program") return BlinkBy::Program;
  // The answer tells the terminal itself, where TERM may be another's
  // (VTE's says xterm).
  if (const KnownTerminal* answered = identifyTerminal(replies.secondary); answered && answered->facts.blink) {
    return *answered->facts.blink;
  }
  return guessedBlink(env);
}

CursorLook chooseCursor(const TerminalEnvironment& env, const ColorReplies& replies) {
  if (const KnownTerminal* answered = identifyTerminal(replies.secondary); answered && answered->facts.cursor) {
    return *answered->facts.cursor;
  }
  return factsOfTerm(env.term).cursor.value_or(CursorLook::Terminal);
}

bool erasesInColourSet(const TerminalEnvironment& env, const TerminfoFacts& terminfo) {
  // Inside tmux or GNU screen, what it does decides, whatever TERM says.
  const std::optional<bool> inside = !env.tmux.empty()  ? knownTerminal(kTmux).facts.backColorErase
                                     : !env.sty.empty() ? knownTerminal(kGnuScreen).facts.backColorErase
                                                        : std::nullopt;
  // A stated false counts as an answer: if tmux's row says false, the result is false even where
  // terminfo says true. Only a row without the fact lets TERM's row, then terminfo, decide.
  return inside.value_or(factsOfTerm(env.term).backColorErase.value_or(terminfo.backColorErase));
}

bool isCp437TerminalName(std::string_view term) { return factsOfTerm(term).glyphs == GlyphEncoding::Cp437; }

std::string localeCharset(const TerminalEnvironment& env) {
  // The first of LC_ALL, LC_CTYPE, LANG that is set decides, as for the C library.
  const std::string& locale = !env.lcAll.empty() ? env.lcAll : !env.lcCtype.empty() ? env.lcCtype : env.lang;
  const auto dot = locale.find('.');
  if (dot == std::string::npos) return {};
  const auto at = locale.find('@', dot);
  // For "en_GB.ISO-8859-15@euro" the dot is at 5 and the @ at 17, so 11 characters are taken:
  // "ISO-8859-15". Without an @, the rest of the string is taken.
  return locale.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
}

bool isCp437Charset(std::string_view charset) {
  std::string name;
  for (char c : lower(charset)) {
    // Separators are dropped so that spellings such as "IBM-437" and "cp_437" meet the plain names
    // below.
    if (c != '-' && c != '_' && c != ' ') name += c;
  }
  return name == "cp437" || name == "ibm437" || name == "437" || name == "pc437" || name == "cspc8codepage437";
}

namespace {

std::optional<ColorDepth> forcedDepth(const TerminalEnvironment& env) {
  const std::string setting = lower(env.colors);
  if (setting == "16") return ColorDepth::Ansi16;
  if (setting == "256") return ColorDepth::Indexed256;
  if (setting == "24bit") return ColorDepth::TrueColor;
  return std::nullopt;
}

bool colorTermSaysTrueColor(const TerminalEnvironment& env) {
  const std::string colorTerm = lower(env.colorTerm);
  return colorTerm == "truecolor" || colorTerm == "24bit";
}

bool speaksCp437(const TerminalEnvironment& env) {
  return isCp437TerminalName(env.term) || isCp437Charset(localeCharset(env));
}

}  // namespace

ColorDepth chooseColorDepth(const TerminalEnvironment& env, const TerminfoFacts& terminfo, const ColorReplies& replies) {
  // A forced depth wins even over a terminal known to show more.
  if (const auto forced = forcedDepth(env)) return *forced;
  // The most colours any of them shows.
  ColorDepth depth = factsOfTerm(env.term).colors.value_or(ColorDepth::Ansi16);
  if (const KnownTerminal* answered = identifyTerminal(replies.secondary); answered && answered->facts.colors) {
    // std::max compares the enumerators' values, so ColorDepth must stay ordered from fewest
    // colours to most.
    depth = std::max(depth, *answered->facts.colors);
  }
  if (terminfo.colors >= 256 || replies.indexed256) depth = std::max(depth, ColorDepth::Indexed256);
  if (colorTermSaysTrueColor(env) || replies.trueColor) depth = ColorDepth::TrueColor;
  return depth;
}

bool shouldAskColors(const TerminalEnvironment& env) {
  const TerminalFacts named = factsOfTerm(env.term);
  // A forced depth counts as known whatever it is, since chooseColorDepth would ignore the reply
  // anyway.
  const bool known = forcedDepth(env) || colorTermSaysTrueColor(env) || named.colors == ColorDepth::TrueColor;
  // A CP437 locale is a BBS terminal's, which would show the question.
  if (known || isCp437Charset(localeCharset(env)) || env.term.empty()) return false;
  // Checked apart from TERM's own row, because inside GNU screen TERM may name another terminal.
  if (!env.sty.empty() && !knownTerminal(kGnuScreen).facts.mayAsk.value_or(true)) return false;
  return named.mayAsk.value_or(true);
}

GlyphEncoding boardGlyphs(const TerminalEnvironment& env) {
  // Comes before the UTF-8 test, so a CP437 name in TERM wins over a UTF-8 locale.
  if (speaksCp437(env)) return GlyphEncoding::Cp437;
  std::string charset;
  for (char c : lower(localeCharset(env))) {
    if (c != '-' && c != '_') charset += c;
  }
  const bool utf8 = charset == "utf8" || factsOfTerm(env.term).glyphs == GlyphEncoding::Utf8;
  return utf8 ? GlyphEncoding::Utf8 : GlyphEncoding::Cp437;
}

DisplayProfile chooseDisplayProfile(const TerminalEnvironment& env, const TerminfoFacts& terminfo) {
  DisplayProfile profile;
  profile.colors = chooseColorDepth(env, terminfo, {});
  // Otherwise the glyphs keep DisplayProfile's default, whereas boardGlyphs falls back to CP437.
  if (speaksCp437(env)) profile.glyphs = GlyphEncoding::Cp437;
  profile.blink = chooseBlink(env);
  profile.cursor = chooseCursor(env);
  profile.backColorErase = erasesInColourSet(env, terminfo);
  return profile;
}
