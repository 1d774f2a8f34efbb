#include "terminal/terminal_profile.h"

#include <array>
#include <cstdlib>
#include <optional>

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string{} : std::string(value);
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// TERM names of ANSI.SYS-style terminals and BBS clients, which show CP437
// bytes as PC glyphs. A family also covers its variants ("pcansi-m").
constexpr std::array<std::string_view, 9> kCp437Terms = {
    "ansi", "ansi-bbs", "ansi-m", "ansi.sys", "ansi.sysk", "ansi.sys-old", "ansisys", "cons25", "pc3",
};
constexpr std::array<std::string_view, 3> kCp437Families = {"pcansi", "syncterm", "ansi80x"};

}  // namespace

TerminalEnvironment processEnvironment() {
  TerminalEnvironment env{variable("TERM"), variable("COLORTERM"), variable("LC_ALL"), variable("LC_CTYPE"),
                          variable("LANG"), variable("STY"),       variable("ZANK_APP_COLORS")};
  env.tmux = variable("TMUX");
  env.wtSession = variable("WT_SESSION");
  env.blink = variable("ZANK_APP_BLINK");
  return env;
}

TerminalEnvironment clientEnvironment(std::string_view terminalType, const TerminalEnvironment& operatorEnv) {
  TerminalEnvironment env;
  env.term = terminalType.empty() ? "ansi" : std::string(terminalType);
  env.colors = operatorEnv.colors;
  env.blink = operatorEnv.blink;
  return env;
}

// Measured replies; xterm's version, VTE's and others' follow their first
// number, so a start is enough but where two share it. urxvt 9.30 neither
// resets a cursor colour on OSC 112 nor tells it when asked.
constexpr KnownTerminal kKnownTerminals[] = {
    {"xterm", "41;", false, true, CursorLook::Recolored},
    {"urxvt", "85;", false, false, CursorLook::Soft},
    {"mlterm", "24;", false, true, CursorLook::Terminal},
    {"vte", "65;", false, true, CursorLook::Recolored},
    {"kitty", "1;4000;", false, false, CursorLook::Recolored},
    {"alacritty", "0;1700;", false, false, CursorLook::Recolored},
    {"tmux", "84;0;0", true, true, CursorLook::Terminal},
    {"screen", "83;", false, true, CursorLook::Terminal},
    {"putty", "0;136;0", true, false, CursorLook::Terminal},
    {"xterm.js", "0;276;0", true, false, CursorLook::Terminal},
};

const KnownTerminal* identifyTerminal(std::string_view secondary) {
  for (const KnownTerminal& known : kKnownTerminals) {
    if (known.wholeReply ? secondary == known.reply : secondary.starts_with(known.reply)) return &known;
  }
  return nullptr;
}

std::optional<GlyphEncoding> encodingFromColumn(std::optional<int> column) {
  if (column == 2) return GlyphEncoding::Utf8;
  if (column == 3) return GlyphEncoding::Cp437;
  return std::nullopt;
}

bool encodingUnsettled(std::string_view terminalType) {
  return !terminalType.empty() && !isCp437TerminalName(terminalType);
}

BlinkBy chooseBlink(const TerminalEnvironment& env, const ColorReplies& replies) {
  const std::string setting = lower(env.blink);
  if (setting == "terminal") return BlinkBy::Terminal;
  if (setting == "program") return BlinkBy::Program;
  // PuTTY shows blink as a bright background; others fade or ignore it.
  if (const KnownTerminal* known = identifyTerminal(replies.secondary); known && !known->blinksFaithfully) {
    return BlinkBy::Program;
  }
  // These ignore SGR 5, blink only on the default background, draw it as a
  // bright background or fade instead of blinking; the web page's xterm.js
  // does not blink at all.
  const std::string term = lower(env.term);
  const bool unfaithful = term.starts_with("alacritty") || term == "xterm-kitty" || term.starts_with("rxvt") ||
                          term == "zank-web-direct" || !env.wtSession.empty();
  return unfaithful ? BlinkBy::Program : BlinkBy::Terminal;
}

CursorLook chooseCursor(const TerminalEnvironment& env, const ColorReplies& replies) {
  if (const KnownTerminal* known = identifyTerminal(replies.secondary)) return known->cursor;
  // st answers no Secondary Device Attributes and, as urxvt, keeps a cursor
  // colour set for good; kitty and alacritty have TERMs of their own.
  const std::string term = lower(env.term);
  if (term.starts_with("rxvt") || term == "st" || term.starts_with("st-")) return CursorLook::Soft;
  if (term == "xterm-kitty" || term.starts_with("alacritty")) return CursorLook::Recolored;
  return CursorLook::Terminal;
}

bool erasesInColourSet(const TerminalEnvironment& env, const TerminfoFacts& terminfo) {
  // tmux's terminfo entries lack the flag, though it erases in the colour set;
  // GNU screen erases to the default background unless configured otherwise.
  if (!env.tmux.empty()) return true;
  if (lower(env.term).starts_with("screen") || !env.sty.empty()) return false;
  return terminfo.backColorErase;
}

bool isCp437TerminalName(std::string_view term) {
  const std::string name = lower(term);
  for (std::string_view exact : kCp437Terms) {
    if (name == exact) return true;
  }
  for (std::string_view family : kCp437Families) {
    if (name.starts_with(family)) {
      const std::string_view rest = std::string_view(name).substr(family.size());
      // "ansi80x" is followed by the rows ("ansi80x25"); the others by
      // nothing or a "-variant".
      if (family == "ansi80x" ? !rest.empty() && rest[0] >= '0' && rest[0] <= '9' : rest.empty() || rest[0] == '-') {
        return true;
      }
    }
  }
  return false;
}

std::string localeCharset(const TerminalEnvironment& env) {
  // The first of LC_ALL, LC_CTYPE, LANG that is set decides, as for the C library.
  const std::string& locale = !env.lcAll.empty() ? env.lcAll : !env.lcCtype.empty() ? env.lcCtype : env.lang;
  const auto dot = locale.find('.');
  if (dot == std::string::npos) return {};
  const auto at = locale.find('@', dot);
  return locale.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
}

bool isCp437Charset(std::string_view charset) {
  std::string name;
  for (char c : lower(charset)) {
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

bool environmentSaysTrueColor(const TerminalEnvironment& env) {
  const std::string colorTerm = lower(env.colorTerm);
  return colorTerm == "truecolor" || colorTerm == "24bit" || endsWith(lower(env.term), "-direct");
}

bool speaksCp437(const TerminalEnvironment& env) {
  return isCp437TerminalName(env.term) || isCp437Charset(localeCharset(env));
}

}  // namespace

ColorDepth chooseColorDepth(const TerminalEnvironment& env, const TerminfoFacts& terminfo, const ColorReplies& replies) {
  if (const auto forced = forcedDepth(env)) return *forced;
  if (environmentSaysTrueColor(env) || replies.trueColor) return ColorDepth::TrueColor;
  if (terminfo.colors >= 256 || lower(env.term).find("256color") != std::string::npos || replies.indexed256) {
    return ColorDepth::Indexed256;
  }
  return ColorDepth::Ansi16;
}

bool shouldAskColors(const TerminalEnvironment& env) {
  if (forcedDepth(env) || environmentSaysTrueColor(env) || speaksCp437(env) || !env.sty.empty()) return false;
  const std::string term = lower(env.term);
  return !term.empty() && term != "dumb" && term != "linux" && !term.starts_with("screen");
}

GlyphEncoding boardGlyphs(const TerminalEnvironment& env) {
  if (speaksCp437(env)) return GlyphEncoding::Cp437;
  const std::string term = lower(env.term);
  std::string charset;
  for (char c : lower(localeCharset(env))) {
    if (c != '-' && c != '_') charset += c;
  }
  const bool utf8 = charset == "utf8" || term.find("utf8") != std::string::npos ||
                    term.find("utf-8") != std::string::npos;
  return utf8 ? GlyphEncoding::Utf8 : GlyphEncoding::Cp437;
}

DisplayProfile chooseDisplayProfile(const TerminalEnvironment& env, const TerminfoFacts& terminfo) {
  DisplayProfile profile;
  profile.colors = chooseColorDepth(env, terminfo, {});
  if (speaksCp437(env)) profile.glyphs = GlyphEncoding::Cp437;
  profile.blink = chooseBlink(env);
  profile.cursor = chooseCursor(env);
  profile.backColorErase = erasesInColourSet(env, terminfo);
  return profile;
}
