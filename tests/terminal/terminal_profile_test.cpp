/*
 * Checks how a terminal's environment, terminfo facts and replies are turned into a display
 * profile: glyph encoding, colour depth, who blinks, the cursor's look and back-colour erase. The
 * tests are tables of cases: helpers build a TerminalEnvironment, the choosing functions run on
 * it, and each field is compared with the row. Some tests go further and look at the bytes a
 * Renderer sends or the keys a KeyDecoder yields for the chosen profile. Terminal replies are
 * first passed through a ReplyWatch, whose ColorReplies then feed the choosers. Nothing is read
 * from the real environment, so each row must carry all that its result depends on.
 */
#include "terminal/terminal_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/cp437.h"
#include "terminal/renderer.h"
#include "terminal/terminal_replies.h"

namespace {

// The locale defaults to C.UTF-8, so a test that leaves it out runs under UTF-8. When such a case
// still comes out as CP437, the terminal's name alone decided it. Tests that want no locale must
// pass the third argument themselves.
TerminalEnvironment env(std::string term, std::string colorTerm = "", std::string lang = "C.UTF-8") {
  // The values are matched to members by position: TERM, COLORTERM, LC_ALL, LC_CTYPE and LANG come
  // first. The tables below that write seven strings in braces rely on the same order, and since
  // these members are all strings, swapping two of them would still compile. Members after the
  // seventh keep their defaults, so settings such as colors and blink have to be assigned
  // afterwards.
  return TerminalEnvironment{std::move(term), std::move(colorTerm), "", "", std::move(lang), "", ""};
}

// The bytes an update sends for a brown "G" and a dark grey "I" on black.
std::string bytesFor(const TerminalEnvironment& environment) {
  // The base colour is 7 on 0 and the letters use 6 on 0 and 8 on 0, so neither letter can share
  // the colours of the cells around it and each needs its own colour sequence.
  Screen screen;
  screen.setColor(7, 0);
  screen.clear();
  screen.setColor(6, 0);
  screen.moveTo(1, 1);
  screen.put("G");
  // Only the foreground changes here. Background 0 carries over from the "G", which is why the
  // expected sequence for the "I" holds a foreground and no background.
  screen.setForeground(8);
  screen.put("I");
  // A fresh renderer has sent nothing yet, so its first update must state its colours in full
  // instead of building on an earlier one. The profile comes from the environment alone, without
  // terminfo or replies.
  Renderer renderer(chooseDisplayProfile(environment));
  return renderer.update(screen);
}

// Whether `glyph` is drawn in the colours `sgr` sets: it follows the
// sequence, at most a cursor move between.
bool drawnIn(const std::string& bytes, const std::string& sgr, char glyph) {
  // Tries each place where the sequence occurs, since the same colours may be set more than once
  // and only one of them need lead to the glyph. Moving on by one byte is enough, as a later match
  // has to start at its own escape byte.
  for (auto at = bytes.find(sgr); at != std::string::npos; at = bytes.find(sgr, at + 1)) {
    std::size_t next = at + sgr.size();
    // When the sequence ends the string, next equals the size. compare accepts that position and
    // sees an empty rest, so the test simply fails without throwing.
    if (bytes.compare(next, 2, "\x1b[") == 0) {
      const auto end = bytes.find_first_not_of("0123456789;", next + 2);
      // The first byte that is neither digit nor semicolon ends a control sequence. A, B, C, D and
      // H move the cursor and leave the colours alone, so they may be skipped: after the colours,
      // "\x1b[2;5HG" still counts as drawn in them. A final "m" is not skipped, because it would
      // set other colours before the glyph.
      if (end != std::string::npos && std::string_view("ABCDH").find(bytes[end]) != std::string_view::npos) {
        next = end + 1;
      }
    }
    // Skipping a move can also land on the end of the string, so the bound is checked before the
    // byte is read.
    if (next < bytes.size() && bytes[next] == glyph) return true;
  }
  // Reached when the sequence never occurs, or when something other than the glyph follows it each
  // time.
  return false;
}

// COLORTERM is matched without regard to case and outranks TERM: "xterm-256color" with "truecolor"
// gives 24-bit. A COLORTERM with another value, such as "yes", leaves the choice to TERM, where
// "256color" counts even in the middle of the name. What is left falls back to 16 colours, an
// empty TERM included.
TEST(TerminalProfile, TheColourDepthAndTheSgrBytesFollowTheEnvironment) {
  const struct {
    const char* name;
    TerminalEnvironment environment;
    ColorDepth depth;
    // The three depths spell the same brown in different ways. TrueColor sends 170;85;0 itself. In
    // the 256-colour palette 130 is 16 + 36*3 + 6*1 + 0, the cube's red step 3 and green step 1,
    // and 16 is the cube's black. With 16 colours DOS colour 6 becomes SGR 33, because the ANSI
    // order swaps the red and blue bits.
    const char* brown;  // on black, the first colours after the reset
    // Grey 240 is step 8 of the 256-colour grey ramp, which starts at 232: 8 + 10*8 = 88, close to
    // the 85 of the true colour. With 16 colours the bright half of the palette starts at SGR 90,
    // so dark grey, colour 8, is 90 itself.
    const char* grey;   // then only the foreground changes
  } cases[] = {
      {"COLORTERM truecolor", env("xterm-256color", "truecolor"), ColorDepth::TrueColor,
       "\x1b[0;38;2;170;85;0;48;2;0;0;0m", "\x1b[38;2;85;85;85m"},
      {"COLORTERM 24bit", env("xterm", "24bit"), ColorDepth::TrueColor, "\x1b[0;38;2;170;85;0;48;2;0;0;0m",
       "\x1b[38;2;85;85;85m"},
      {"COLORTERM in capitals", env("xterm", "TrueColor"), ColorDepth::TrueColor,
       "\x1b[0;38;2;170;85;0;48;2;0;0;0m", "\x1b[38;2;85;85;85m"},
      {"TERM xterm-256color", env("xterm-256color"), ColorDepth::Indexed256, "\x1b[0;38;5;130;48;5;16m",
       "\x1b[38;5;240m"},
      {"TERM tmux-256color", env("tmux-256color"), ColorDepth::Indexed256, "\x1b[0;38;5;130;48;5;16m",
       "\x1b[38;5;240m"},
      {"TERM screen-256color, COLORTERM something else", env("screen-256color", "yes"), ColorDepth::Indexed256,
       "\x1b[0;38;5;130;48;5;16m", "\x1b[38;5;240m"},
      {"TERM xterm", env("xterm"), ColorDepth::Ansi16, "\x1b[0;33;40m", "\x1b[90m"},
      {"TERM linux", env("linux"), ColorDepth::Ansi16, "\x1b[0;33;40m", "\x1b[90m"},
      {"TERM unset", env(""), ColorDepth::Ansi16, "\x1b[0;33;40m", "\x1b[90m"},
      {"256color not at the end", env("xterm-256color-italic"), ColorDepth::Indexed256,
       "\x1b[0;38;5;130;48;5;16m", "\x1b[38;5;240m"},
  };
  for (const auto& c : cases) {
    // The depth is checked first as a decision, then through the bytes, which shows that the
    // renderer really follows the profile. If only the byte checks fail, look at the renderer and
    // its colour tables before the choice.
    EXPECT_EQ(chooseDisplayProfile(c.environment).colors, c.depth) << c.name;
    const std::string bytes = bytesFor(c.environment);
    EXPECT_TRUE(drawnIn(bytes, c.brown, 'G')) << c.name << ": " << bytes;
    EXPECT_TRUE(drawnIn(bytes, c.grey, 'I')) << c.name << ": " << bytes;
  }
}

// The locale is env's C.UTF-8 throughout, so a CP437 name has to win over a UTF-8 locale. Case is
// ignored, as "PC3" and "ANSI" show.
TEST(TerminalProfile, Cp437TerminalsByName) {
  for (const char* term :
       {"ansi", "ansi-bbs", "ansi-m", "ansi.sys", "ansi.sysk", "ansi.sys-old", "ansisys", "ansi80x25", "ansi80x50",
        "pcansi", "pcansi-25", "pcansi-m", "syncterm", "syncterm-256", "cons25", "pc3", "PC3", "ANSI"}) {
    EXPECT_TRUE(isCp437TerminalName(term)) << term;
    EXPECT_EQ(chooseDisplayProfile(env(term)).glyphs, GlyphEncoding::Cp437) << term;
  }
  // Near misses that a plain prefix test would let through: "ansi80x" lacks the number after the
  // x, "pcansix" and "syncterminal" run on without a hyphen, and "pc3-x" adds a suffix to a name
  // that takes none. An empty TERM is no CP437 name either.
  for (const char* term : {"xterm", "xterm-256color", "linux", "screen", "tmux-256color", "vt100", "ansi-generic",
                           "ansi80x", "pcansix", "syncterminal", "rxvt-unicode", "zank-web-direct", "pc3-x", "pc", ""}) {
    EXPECT_FALSE(isCp437TerminalName(term)) << term;
    EXPECT_EQ(chooseDisplayProfile(env(term)).glyphs, GlyphEncoding::Utf8) << term;
  }
}

// LC_ALL is taken before LC_CTYPE, and LC_CTYPE before LANG. TERM is "xterm" in each row, a name
// that does not ask for CP437, so a CP437 result can come only from the locale.
TEST(TerminalProfile, Cp437TerminalsByTheLocalesCharacterSet) {
  const struct {
    TerminalEnvironment environment;
    // The character set is the part after the dot and before any "@" modifier, with its spelling
    // kept: "de_DE.ibm-437@euro" gives "ibm-437". A locale without a dot, such as "C", gives an
    // empty string. Recognising the different spellings of CP437 is a later step.
    std::string charset;
    GlyphEncoding glyphs;
  } cases[] = {
      {{"xterm", "", "", "", "en_US.CP437", "", ""}, "CP437", GlyphEncoding::Cp437},
      {{"xterm", "", "", "", "en_US.IBM437", "", ""}, "IBM437", GlyphEncoding::Cp437},
      {{"xterm", "", "", "", "de_DE.ibm-437@euro", "", ""}, "ibm-437", GlyphEncoding::Cp437},
      {{"xterm", "", "", "en_US.cp437", "en_US.UTF-8", "", ""}, "cp437", GlyphEncoding::Cp437},
      {{"xterm", "", "C.UTF-8", "en_US.CP437", "en_US.CP437", "", ""}, "UTF-8", GlyphEncoding::Utf8},  // LC_ALL wins
      {{"xterm", "", "", "", "en_US.UTF-8", "", ""}, "UTF-8", GlyphEncoding::Utf8},
      {{"xterm", "", "", "", "C", "", ""}, "", GlyphEncoding::Utf8},
      {{"xterm", "", "", "", "", "", ""}, "", GlyphEncoding::Utf8},
      {{"xterm", "", "", "", "en_US.ISO-8859-1", "", ""}, "ISO-8859-1", GlyphEncoding::Utf8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localeCharset(c.environment), c.charset) << c.environment.lang;
    EXPECT_EQ(chooseDisplayProfile(c.environment).glyphs, c.glyphs) << c.environment.lang;
  }
}

// A board reads what a door writes as CP437 whatever its TERM, so only a
// plain word for UTF-8 makes a door write it; a CP437 name outweighs the
// locale the board happens to run in.
TEST(TerminalProfile, ADoorOnABoardsTerminalWritesCp437UnlessUtf8IsPlain) {
  // The fallback is the reverse of the one in chooseDisplayProfile: with "xterm" and no locale a
  // profile draws UTF-8, while a door writes CP437. UTF-8 can be stated by the locale, with or
  // without the hyphen, or by TERM itself, as in "linux-utf8". "ansi-bbs" stays CP437 even with
  // LANG set to en_US.UTF-8.
  const struct {
    TerminalEnvironment environment;
    GlyphEncoding glyphs;
  } cases[] = {
      {{"pc3", "", "", "", "", "", ""}, GlyphEncoding::Cp437},
      {{"pc3", "", "C.UTF-8", "", "", "", ""}, GlyphEncoding::Cp437},
      {{"ansi-bbs", "", "", "", "en_US.UTF-8", "", ""}, GlyphEncoding::Cp437},
      {{"xterm", "", "", "", "", "", ""}, GlyphEncoding::Cp437},
      {{"xterm-256color", "", "", "", "C", "", ""}, GlyphEncoding::Cp437},
      {{"", "", "", "", "", "", ""}, GlyphEncoding::Cp437},
      {{"vt100", "", "", "", "en_US.ISO-8859-1", "", ""}, GlyphEncoding::Cp437},
      {{"xterm", "", "", "", "en_US.UTF-8", "", ""}, GlyphEncoding::Utf8},
      {{"xterm", "", "", "en_US.utf8", "", "", ""}, GlyphEncoding::Utf8},
      {{"xterm", "", "C.UTF-8", "", "en_US.CP437", "", ""}, GlyphEncoding::Utf8},  // LC_ALL wins
      {{"xterm", "", "", "", "en_US.CP437", "", ""}, GlyphEncoding::Cp437},
      {{"linux-utf8", "", "", "", "", "", ""}, GlyphEncoding::Utf8},
      {{"vt220-UTF-8", "", "", "", "", "", ""}, GlyphEncoding::Utf8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boardGlyphs(c.environment), c.glyphs) << c.environment.term << " " << c.environment.lcAll << " "
                                                    << c.environment.lcCtype << " " << c.environment.lang;
  }
}

// Takes one CP437 profile both ways, out through the renderer and in through the key decoder, so
// the two sides cannot drift apart in the character set they use.
TEST(TerminalProfile, ACp437TerminalGetsBytesAndTypesBytes) {
  const DisplayProfile profile = chooseDisplayProfile(env("syncterm"));
  EXPECT_EQ(inputCharsetFor(profile), InputCharset::Cp437);
  Screen screen;
  // The screen is given CP437 bytes, so the literal is converted first: the three shades become
  // B0, B1 and B2. The renderer should pass them on unchanged and next to each other.
  screen.put(cp437::fromUtf8("░▒▓"));
  const std::string bytes = Renderer(profile).update(screen);
  EXPECT_NE(bytes.find("\xB0\xB1\xB2"), std::string::npos);
  // In UTF-8 the three shades are E2 96 91, E2 96 92 and E2 96 93. Looking for the two bytes they
  // share catches each of them.
  EXPECT_EQ(bytes.find("\xE2\x96"), std::string::npos);  // no UTF-8

  KeyDecoder decoder(inputCharsetFor(profile));
  std::vector<InputEvent> events;
  // In UTF-8 both bytes could only continue a character, never start one. Here each has to be a
  // key of its own, and the key holds the CP437 code: 0x82 stays 0x82 and does not become U+00E9,
  // the Unicode number of its é.
  decoder.feed("\x82\xB0", {}, events);
  // This one is an ASSERT because the next lines index the vector, and going on with fewer than
  // two events would read past its end.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, Key::character(0x82));
  EXPECT_EQ(events[1].key, Key::character(0xB0));
  EXPECT_EQ(inputCharsetFor(chooseDisplayProfile(env("xterm"))), InputCharset::Utf8);
}

// The replies as terminals were seen to send them, through the watch that
// takes them out of the keyboard bytes.
ColorReplies repliesFrom(const std::string& bytes) {
  // Each call uses a new watch, so no reply is carried from one case to the next.
  ReplyWatch watch;
  watch.start({});
  // filter returns the bytes that are left for the keyboard. These strings hold replies only, so
  // anything left over would turn up as typed keys. The expectation does not stop the helper: the
  // case goes on with the replies that were understood.
  EXPECT_EQ(watch.filter(bytes, {}), "") << "a reply reached the keys";
  return watch.colorReplies();
}

// Follows the whole path for colours: whether to ask, what the replies say, and the depth and
// blink that come of it. A reply can raise the depth above what TERM and terminfo show, and it can
// identify the terminal, which then outranks TERM. The VTE case runs under "xterm-256color", a
// name that blinks by the program, yet its answer hands blinking back to the terminal.
TEST(TerminalProfile, TheColourDepthFromEnvironmentTerminfoAndReplies) {
  // Up to three replies in a row: the status string with the current SGR state (DCS 1 $ r up to
  // the string terminator), the Secondary Device Attributes (">") and the Primary Device
  // Attributes ("?"). The colour 1, 2, 3 coming back as a 24-bit background shows that the
  // terminal kept it exactly.
  const std::string xterm = "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;18;21;22c";
  const std::string da1Only = "\x1b[?1;2c";  // st
  // There is no status string here, so nothing is proved about colours. The depth in the tmux case
  // comes from its TERM and terminfo, and the secondary answer only tells which terminal it is.
  const std::string tmux = "\x1b[>84;0;0c\x1b[?1;2c";
  const std::string urxvt = "\x1b[>85;95;0c\x1b[?1;2c";
  // mlterm reads the 24-bit colour back as the 256-colour palette's nearest.
  const std::string mlterm = "\x1bP1$r0;48;5;16m\x1b\\\x1b[>24;279;0c\x1b[?63;1;2;3;4;7;29c";
  const std::string vte = "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[>65;7006;1c\x1b[?65;1;9c";
  // The same colour is spelled in several ways and each must be read as 24-bit: with an empty
  // colour space field (48:2::1:2:3), without that field (48:2:1:2:3, as here), with semicolons
  // (48;2;1;2;3), and with or without the leading 0.
  const std::string kitty = "\x1bP1$r0;48:2:1:2:3m\x1b\\\x1b[>1;4000;26c\x1b[?62;c";
  const std::string alacritty = "\x1bP1$r48:2::1:2:3m\x1b\\\x1b[>0;1700;1c\x1b[?6c";
  // No status string comes back here, but the identity does: this secondary answer by itself
  // raises the depth to 24-bit although TERM and terminfo only speak of 16 colours or fewer.
  const std::string putty = "\x1b[>0;136;0c\x1b[?6c";
  const std::string xtermJs = "\x1bP1$r0;48;2;1;2;3m\x1b\\\x1b[>0;276;0c\x1b[?1;2c";
  // Sets the two members that env has no parameter for. It takes its environment by value, so it
  // can wrap a call to env inside a table row.
  auto with = [](TerminalEnvironment e, std::string colors, std::string sty = "") {
    e.colors = std::move(colors);
    e.sty = std::move(sty);
    return e;
  };
  const struct {
    const char* name;
    TerminalEnvironment environment;
    // The colour count comes first, then the back-colour erase flag. A count between 16 and 256
    // brings no depth of its own: urxvt's 88 still gives Ansi16.
    TerminfoFacts terminfo;
    std::string replies;
    bool asked;
    ColorDepth depth;
    // Rows that leave this out expect the terminal to do the blinking.
    BlinkBy blink = BlinkBy::Terminal;
  } cases[] = {
      {"xterm without COLORTERM answers 24-bit, shows SGR 5 steady", env("xterm"), {8, true}, xterm, true,
       ColorDepth::TrueColor, BlinkBy::Program},
      {"tmux answers no colour, passes SGR 5 on", env("tmux-256color"), {256, false}, tmux, true,
       ColorDepth::Indexed256, BlinkBy::Program},
      {"st answers the sentinel only", env("st-256color"), {256, true}, da1Only, true, ColorDepth::Indexed256},
      {"urxvt: terminfo says 88", env("rxvt-unicode"), {88, true}, urxvt, true, ColorDepth::Ansi16,
       BlinkBy::Program},
      {"mlterm's palette answer proves 256", env("mlterm"), {8, true}, mlterm, true, ColorDepth::Indexed256,
       BlinkBy::Program},
      {"VTE with COLORTERM unset", env("xterm-256color"), {256, true}, vte, true, ColorDepth::TrueColor},
      {"kitty", env("xterm-kitty"), {256, true}, kitty, true, ColorDepth::TrueColor, BlinkBy::Program},
      {"alacritty", env("alacritty"), {256, true}, alacritty, true, ColorDepth::TrueColor, BlinkBy::Program},
      {"PuTTY says xterm, takes 24-bit, blinks as a bright background", env("xterm"), {8, true}, putty, true,
       ColorDepth::TrueColor, BlinkBy::Program},
      {"xterm.js does not blink", env("xterm-256color"), {256, true}, xtermJs, true, ColorDepth::TrueColor,
       BlinkBy::Program},
      {"terminfo says 256 where TERM does not", env("xterm-kitty"), {256, true}, da1Only, true,
       ColorDepth::Indexed256, BlinkBy::Program},
      {"TERM names 256 colours in capitals", env("XTERM-256COLOR"), {}, da1Only, true, ColorDepth::Indexed256,
       BlinkBy::Program},
      {"no reply at all", env("vt100"), {}, "", true, ColorDepth::Ansi16},
      {"COLORTERM says 24-bit: not asked", env("xterm", "truecolor"), {8, true}, "", false, ColorDepth::TrueColor,
       BlinkBy::Program},
      {"a -direct TERM: not asked", env("xterm-direct"), {16777216, true}, "", false, ColorDepth::TrueColor,
       BlinkBy::Program},
      {"the web page's terminal type: not asked", env("zank-web-direct"), {}, "", false, ColorDepth::TrueColor,
       BlinkBy::Program},
      {"GNU screen by TERM: not asked", env("screen-256color"), {256, false}, "", false, ColorDepth::Indexed256,
       BlinkBy::Program},
      {"GNU screen by STY: not asked", with(env("xterm"), "", "1234.pts-0"), {8, true}, "", false,
       ColorDepth::Ansi16, BlinkBy::Program},
      {"the Linux console: not asked", env("linux"), {8, true}, "", false, ColorDepth::Ansi16},
      {"a CP437 terminal: not asked", env("syncterm"), {}, "", false, ColorDepth::Ansi16},
      {"forced 16 over COLORTERM", with(env("xterm-256color", "truecolor"), "16"), {256, true}, "", false,
       ColorDepth::Ansi16, BlinkBy::Program},
      {"forced 256", with(env("xterm"), "256"), {8, true}, "", false, ColorDepth::Indexed256, BlinkBy::Program},
      {"forced 24bit", with(env("linux"), "24bit"), {8, true}, "", false, ColorDepth::TrueColor},
      {"an unknown setting forces nothing", with(env("xterm"), "lots"), {8, true}, xterm, true,
       ColorDepth::TrueColor, BlinkBy::Program},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shouldAskColors(c.environment), c.asked) << c.name;
    // Replies are parsed only for rows that expect to be asked. The others get an empty
    // ColorReplies, just as a program would hold that never sent the question.
    const ColorReplies replies = c.asked ? repliesFrom(c.replies) : ColorReplies{};
    EXPECT_EQ(chooseColorDepth(c.environment, c.terminfo, replies), c.depth) << c.name;
    // Blink is chosen from the same replies as the depth, so one exchange with the terminal has to
    // serve both.
    EXPECT_EQ(chooseBlink(c.environment, replies), c.blink) << c.name;
  }
}

// The cursor's look from the Secondary Device Attributes each terminal was
// measured to send, else from TERM: recoloured where OSC 112 puts the colour
// back, drawn by the program where nothing does, else left alone.
TEST(TerminalProfile, TheCursorsLookFromTheTerminalsAnswerElseFromTerm) {
  // Puts the Primary Device Attributes after the secondary ones, as a terminal answers in the
  // order it is asked. For example "41;379;0" becomes ESC [>41;379;0c followed by ESC [?1;2c.
  const auto answering = [](const std::string& secondary) { return "\x1b[>" + secondary + "c\x1b[?1;2c"; };
  const struct {
    const char* name;
    TerminalEnvironment environment;
    std::string replies;  // none: not asked
    CursorLook cursor;
    // The look chosen from the environment alone. Where it differs from the column before, the
    // answer has overruled TERM: under "rxvt-unicode" the cursor starts as Soft, and tmux's answer
    // turns it into Terminal. An answer that matches no known terminal, such as "77;20;0", leaves
    // TERM's choice standing.
    CursorLook beforeAnswers;
  } cases[] = {
      {"xterm", env("xterm"), answering("41;379;0"), CursorLook::Recolored, CursorLook::Terminal},
      {"urxvt", env("rxvt-unicode-256color"), answering("85;95;0"), CursorLook::Soft, CursorLook::Soft},
      {"urxvt under another TERM", env("xterm"), answering("85;95;0"), CursorLook::Soft, CursorLook::Terminal},
      {"mlterm", env("mlterm"), answering("24;279;0"), CursorLook::Terminal, CursorLook::Terminal},
      {"VTE", env("xterm-256color"), answering("65;7006;1"), CursorLook::Recolored, CursorLook::Terminal},
      {"kitty", env("xterm-kitty"), answering("1;4000;26"), CursorLook::Recolored, CursorLook::Recolored},
      {"alacritty", env("alacritty"), answering("0;1700;1"), CursorLook::Recolored, CursorLook::Recolored},
      {"tmux", env("tmux-256color"), answering("84;0;0"), CursorLook::Terminal, CursorLook::Terminal},
      {"tmux under an rxvt TERM", env("rxvt-unicode"), answering("84;0;0"), CursorLook::Terminal,
       CursorLook::Soft},
      {"GNU screen", env("screen"), answering("83;40900;0"), CursorLook::Terminal, CursorLook::Terminal},
      {"PuTTY", env("xterm"), answering("0;136;0"), CursorLook::Terminal, CursorLook::Terminal},
      {"xterm.js", env("xterm-256color"), answering("0;276;0"), CursorLook::Terminal, CursorLook::Terminal},
      {"st: no Secondary Device Attributes", env("st-256color"), "\x1b[?6c", CursorLook::Soft, CursorLook::Soft},
      {"st by its plain TERM", env("st"), "\x1b[?6c", CursorLook::Soft, CursorLook::Soft},
      {"rxvt, no answer at all", env("rxvt"), "", CursorLook::Soft, CursorLook::Soft},
      {"kitty with COLORTERM: not asked", env("xterm-kitty", "truecolor"), "", CursorLook::Recolored,
       CursorLook::Recolored},
      {"alacritty's -direct TERM, not asked", env("alacritty-direct"), "", CursorLook::Recolored,
       CursorLook::Recolored},
      {"an unknown answer", env("xterm-256color"), answering("77;20;0"), CursorLook::Terminal,
       CursorLook::Terminal},
      {"a TERM that only starts with st", env("stupid"), "", CursorLook::Terminal, CursorLook::Terminal},
      {"TERM in capitals", env("RXVT-UNICODE"), "", CursorLook::Soft, CursorLook::Soft},
  };
  for (const auto& c : cases) {
    // "Not asked" and "no answer" look the same from here on: both give an empty ColorReplies, and
    // TERM decides.
    const ColorReplies replies = c.replies.empty() ? ColorReplies{} : repliesFrom(c.replies);
    EXPECT_EQ(chooseCursor(c.environment, replies), c.cursor) << c.name;
    EXPECT_EQ(chooseDisplayProfile(c.environment).cursor, c.beforeAnswers) << c.name;
  }
}

// An environment of TERM and a few more variables, given as name=value.
TerminalEnvironment envWith(std::string term, std::initializer_list<std::pair<std::string, std::string>> vars) {
  // Passes an empty locale in place of env's C.UTF-8 default, so rows built here have no locale
  // unless they name one.
  TerminalEnvironment e = env(std::move(term), "", "");
  // A name that is not listed below is dropped without a message, so a row using a new variable
  // needs a line here first or it tests less than it says. If a name is given twice, the later
  // value stays.
  for (const auto& [name, value] : vars) {
    if (name == "COLORTERM") e.colorTerm = value;
    if (name == "LC_ALL") e.lcAll = value;
    if (name == "LANG") e.lang = value;
    if (name == "TMUX") e.tmux = value;
    if (name == "STY") e.sty = value;
    if (name == "WT_SESSION") e.wtSession = value;
    if (name == "ZANK_APP_COLORS") e.colors = value;
    if (name == "ZANK_APP_BLINK") e.blink = value;
  }
  return e;
}

// ZANK_APP_BLINK comes first, in any case of letters, and a word it does not know is ignored.
// After that a variable can decide where TERM would not: "vt100" normally blinks by itself, but
// with STY set the program does it.
TEST(TerminalProfile, TheProgramBlinksWhereTheTerminalsBlinkIsUnfaithful) {
  const struct {
    TerminalEnvironment environment;
    BlinkBy blink;
  } cases[] = {
      {envWith("xterm", {}), BlinkBy::Program},
      {envWith("xterm-256color", {}), BlinkBy::Program},
      {envWith("mlterm", {}), BlinkBy::Program},
      {envWith("tmux-256color", {{"TMUX", "/tmp/tmux-0/default,1,0"}}), BlinkBy::Program},
      {envWith("screen-256color", {}), BlinkBy::Program},
      {envWith("vt100", {{"STY", "1234.pts-0.host"}}), BlinkBy::Program},
      {envWith("vte-256color", {}), BlinkBy::Terminal},
      {envWith("linux", {}), BlinkBy::Terminal},
      {envWith("alacritty", {}), BlinkBy::Program},
      {envWith("alacritty-direct", {}), BlinkBy::Program},
      {envWith("xterm-kitty", {}), BlinkBy::Program},
      {envWith("rxvt", {}), BlinkBy::Program},
      {envWith("rxvt-unicode-256color", {}), BlinkBy::Program},
      {envWith("xterm-256color", {{"WT_SESSION", "5f1c0d3e-0000-4000-8000-000000000000"}}), BlinkBy::Program},
      {envWith("zank-web-direct", {}), BlinkBy::Program},
      {envWith("linux", {{"ZANK_APP_BLINK", "program"}}), BlinkBy::Program},
      {envWith("rxvt-unicode", {{"ZANK_APP_BLINK", "terminal"}}), BlinkBy::Terminal},
      {envWith("xterm-kitty", {{"ZANK_APP_BLINK", "Terminal"}}), BlinkBy::Terminal},
      {envWith("xterm-kitty", {{"ZANK_APP_BLINK", "sometimes"}}), BlinkBy::Program},  // not a setting
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseDisplayProfile(c.environment).blink, c.blink)
        << c.environment.term << " " << c.environment.blink << " " << c.environment.wtSession;
  }
}

// TMUX is looked at first and turns the erase on whatever terminfo says, even when TERM is
// "screen". Without it, GNU screen, known by TERM or by STY, turns it off. Only then does
// terminfo's flag count.
TEST(TerminalProfile, BackColourEraseFromTmuxScreenAndTerminfo) {
  const struct {
    TerminalEnvironment environment;
    bool terminfoBce;
    bool bce;
  } cases[] = {
      {envWith("xterm", {}), true, true},
      {envWith("xterm", {}), false, false},
      {envWith("tmux-256color", {{"TMUX", "/tmp/tmux-0/default,1,0"}}), false, true},
      {envWith("screen", {{"TMUX", "/tmp/tmux-0/default,1,0"}}), false, true},  // tmux's own TERM
      {envWith("screen-256color", {}), true, false},
      {envWith("xterm", {{"STY", "1234.pts-0.host"}}), true, false},
      {envWith("linux", {}), true, true},
  };
  for (const auto& c : cases) {
    // The count of -1 keeps terminfo out of the colour choice, so the flag is the one fact that
    // varies.
    EXPECT_EQ(chooseDisplayProfile(c.environment, TerminfoFacts{-1, c.terminfoBce}).backColorErase, c.bce)
        << c.environment.term << " TMUX=" << c.environment.tmux << " STY=" << c.environment.sty
        << " terminfo=" << c.terminfoBce;
  }
}

// Whether a clear takes the colour set: as terminfo says, or whatever it says.
enum class Erase { AsTerminfo, Never, Always };

// The rule cannot be read off one profile, so the choice is made twice, with the flag set and with
// it clear. True then false means the flag is followed; true both times means Always; false both
// times means Never.
Erase eraseFor(const TerminalEnvironment& environment) {
  const bool withFlag = chooseDisplayProfile(environment, TerminfoFacts{-1, true}).backColorErase;
  const bool withoutFlag = chooseDisplayProfile(environment, TerminfoFacts{-1, false}).backColorErase;
  if (withFlag && !withoutFlag) return Erase::AsTerminfo;
  return withFlag ? Erase::Always : Erase::Never;
}

// Short names for the tables' columns.
constexpr auto Utf8 = GlyphEncoding::Utf8;
constexpr auto Cp437 = GlyphEncoding::Cp437;
constexpr auto C16 = ColorDepth::Ansi16;
constexpr auto C256 = ColorDepth::Indexed256;
constexpr auto C24 = ColorDepth::TrueColor;
constexpr auto ByTerminal = BlinkBy::Terminal;
constexpr auto ByProgram = BlinkBy::Program;
// Own is CursorLook::Terminal, the terminal's cursor left as it is. It has another name so that it
// is not mistaken for the blink column's ByTerminal.
constexpr auto Own = CursorLook::Terminal;
constexpr auto Recolored = CursorLook::Recolored;
constexpr auto Soft = CursorLook::Soft;
constexpr auto AsTerminfo = Erase::AsTerminfo;
constexpr auto Never = Erase::Never;
constexpr auto Always = Erase::Always;

// Every decision taken before the terminal is asked anything, for one TERM
// alone: no locale, no other variable.
TEST(TerminalProfile, WhatEachTerminalNameDecides) {
  // Small differences in a name matter. "linux" is matched whole and is not asked, while
  // "linux-16color" is; "screen" also covers what follows it, as in "screen.xterm-256color";
  // "-direct" at the end means 24-bit. "xterm-kitty" gets the recoloured cursor but plain "kitty"
  // does not. "pcansi-utf8" stays CP437 although it mentions UTF-8, while "ansi-utf8" is no CP437
  // name and draws UTF-8.
  const struct {
    const char* term;
    GlyphEncoding glyphs;
    bool asked;  // whether its colours are asked
    ColorDepth depth;
    BlinkBy blink;
    CursorLook cursor;
    Erase erase;
    GlyphEncoding board;  // a door's glyphs
    bool probed;          // a client of this type has its encoding asked
  } cases[] = {
      {"xterm", Utf8, true, C16, ByProgram, Own, AsTerminfo, Cp437, true},
      {"xterm-256color", Utf8, true, C256, ByProgram, Own, AsTerminfo, Cp437, true},
      {"XTERM-256COLOR", Utf8, true, C256, ByProgram, Own, AsTerminfo, Cp437, true},
      {"xterm-256color-italic", Utf8, true, C256, ByProgram, Own, AsTerminfo, Cp437, true},
      {"xterm-direct", Utf8, false, C24, ByProgram, Own, AsTerminfo, Cp437, true},
      {"xterm-kitty", Utf8, true, C16, ByProgram, Recolored, AsTerminfo, Cp437, true},
      {"kitty", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"kitty-direct", Utf8, false, C24, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"alacritty", Utf8, true, C16, ByProgram, Recolored, AsTerminfo, Cp437, true},
      {"alacritty-direct", Utf8, false, C24, ByProgram, Recolored, AsTerminfo, Cp437, true},
      {"rxvt", Utf8, true, C16, ByProgram, Soft, AsTerminfo, Cp437, true},
      {"rxvt-unicode", Utf8, true, C16, ByProgram, Soft, AsTerminfo, Cp437, true},
      {"rxvt-unicode-256color", Utf8, true, C256, ByProgram, Soft, AsTerminfo, Cp437, true},
      {"RXVT-UNICODE", Utf8, true, C16, ByProgram, Soft, AsTerminfo, Cp437, true},
      {"urxvt", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"mlterm", Utf8, true, C16, ByProgram, Own, AsTerminfo, Cp437, true},
      {"mlterm-256color", Utf8, true, C256, ByProgram, Own, AsTerminfo, Cp437, true},
      {"vte-256color", Utf8, true, C256, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"tmux", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"tmux-256color", Utf8, true, C256, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"tmux-direct", Utf8, false, C24, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"screen", Utf8, false, C16, ByProgram, Own, Never, Cp437, true},
      {"screen-256color", Utf8, false, C256, ByProgram, Own, Never, Cp437, true},
      {"screen.xterm-256color", Utf8, false, C256, ByProgram, Own, Never, Cp437, true},
      {"screen.rxvt", Utf8, false, C16, ByProgram, Own, Never, Cp437, true},
      {"SCREEN", Utf8, false, C16, ByProgram, Own, Never, Cp437, true},
      {"putty", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"putty-256color", Utf8, true, C256, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"zank-web-direct", Utf8, false, C24, ByProgram, Own, AsTerminfo, Cp437, true},
      {"zank-web", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"st", Utf8, true, C16, ByTerminal, Soft, AsTerminfo, Cp437, true},
      {"st-256color", Utf8, true, C256, ByTerminal, Soft, AsTerminfo, Cp437, true},
      {"st-direct", Utf8, false, C24, ByTerminal, Soft, AsTerminfo, Cp437, true},
      {"stupid", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"ms-terminal", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"linux", Utf8, false, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"LINUX", Utf8, false, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"linux-utf8", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Utf8, true},
      {"linux-16color", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"dumb", Utf8, false, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"", Utf8, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"vt100", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"vt220-UTF-8", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Utf8, true},
      {"zz-unknown", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"ansi", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"ANSI", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"ansi-bbs", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"ansi-m", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"ansi.sys", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"ansi.sysk", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"ansi.sys-old", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"ansisys", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"cons25", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"pc3", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"pcansi", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"pcansi-25", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"pcansi-utf8", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"syncterm", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"syncterm-256color", Cp437, false, C256, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"ansi80x25", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"ansi80x60-utf8", Cp437, false, C16, ByTerminal, Own, AsTerminfo, Cp437, false},
      {"ansi-utf8", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Utf8, true},
      {"ansi80x", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"ansi80xa", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"pcansix", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"syncterminal", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"cons25-m", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
      {"pc3-x", Utf8, true, C16, ByTerminal, Own, AsTerminfo, Cp437, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    // The empty locale matters here: env's default of C.UTF-8 would make boardGlyphs answer UTF-8
    // for names that say nothing about it.
    const TerminalEnvironment e = env(c.term, "", "");
    const DisplayProfile profile = chooseDisplayProfile(e);
    EXPECT_EQ(profile.glyphs, c.glyphs);
    // With no locale, the name is the only way to CP437, so the two answers must agree in each
    // row. This would not hold with a locale such as en_US.CP437.
    EXPECT_EQ(isCp437TerminalName(c.term), c.glyphs == Cp437);
    EXPECT_EQ(shouldAskColors(e), c.asked);
    EXPECT_EQ(profile.colors, c.depth);
    // Each choice is also made by calling its own function without facts or replies. The profile
    // and the single functions must agree, or the program would change its mind between its first
    // profile and a later choice that learned nothing new.
    EXPECT_EQ(chooseColorDepth(e, {}, {}), c.depth);
    EXPECT_EQ(profile.blink, c.blink);
    EXPECT_EQ(chooseBlink(e), c.blink);
    EXPECT_EQ(profile.cursor, c.cursor);
    EXPECT_EQ(chooseCursor(e), c.cursor);
    EXPECT_EQ(eraseFor(e), c.erase);
    EXPECT_EQ(boardGlyphs(e), c.board);
    // In this table the encoding counts as settled for the CP437 names and for an empty TERM. The
    // UTF-8 names "linux-utf8" and "vt220-UTF-8" are still asked.
    EXPECT_EQ(encodingUnsettled(c.term), c.probed);
  }
}

// What a terminal's Secondary Device Attributes tell, under a TERM that
// tells nothing (vt100) and under one that blinks by the program and has
// the soft cursor (rxvt-unicode).
TEST(TerminalProfile, WhatEachTerminalsAnswerDecides) {
  // Each known answer sits next to one that almost matches it: "84;0;0" is tmux but "84;0;1" is
  // nobody, and "0;276;0;1" has a field too many for xterm.js. For a known terminal the two TERM
  // columns are equal, because the answer outranks the name. For the rest they differ, as each
  // TERM falls back to its own habits.
  const struct {
    const char* secondary;
    const char* known;  // the row it was told apart by; empty: none
    ColorDepth depth;   // under either TERM
    BlinkBy blinkUnderVt100;
    CursorLook cursorUnderVt100;
    BlinkBy blinkUnderRxvt;
    CursorLook cursorUnderRxvt;
  } cases[] = {
      {"41;379;0", "xterm", C16, ByProgram, Recolored, ByProgram, Recolored},
      {"41", "", C16, ByTerminal, Own, ByProgram, Soft},
      {"85;95;0", "urxvt", C16, ByProgram, Soft, ByProgram, Soft},
      {"24;279;0", "mlterm", C16, ByProgram, Own, ByProgram, Own},
      {"65;7006;1", "vte", C16, ByTerminal, Recolored, ByTerminal, Recolored},
      {"1;4000;26", "kitty", C16, ByProgram, Recolored, ByProgram, Recolored},
      {"1;4000", "", C16, ByTerminal, Own, ByProgram, Soft},
      {"0;1700;1", "alacritty", C16, ByProgram, Recolored, ByProgram, Recolored},
      {"84;0;0", "tmux", C16, ByProgram, Own, ByProgram, Own},
      {"84;0;1", "", C16, ByTerminal, Own, ByProgram, Soft},
      {"83;40900;0", "screen", C16, ByProgram, Own, ByProgram, Own},
      {"0;136;0", "putty", C24, ByProgram, Own, ByProgram, Own},
      {"0;136;1", "", C16, ByTerminal, Own, ByProgram, Soft},
      {"0;276;0", "xterm.js", C16, ByProgram, Own, ByProgram, Own},
      {"0;276;0;1", "", C16, ByTerminal, Own, ByProgram, Soft},
      {"77;20;0", "", C16, ByTerminal, Own, ByProgram, Soft},
      {"", "", C16, ByTerminal, Own, ByProgram, Soft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secondary);
    const KnownTerminal* known = identifyTerminal(c.secondary);
    // identifyTerminal returns null when no row fits, so the name is read only after that check. A
    // missing row compares as an empty name.
    EXPECT_EQ(known == nullptr ? std::string_view() : known->name, c.known);
    // The two flags say that neither 24-bit nor 256 colours were proved by a reply. Any depth
    // above 16 must therefore come from the identity, which here happens only for "0;136;0".
    const ColorReplies replies{false, false, c.secondary};
    for (const char* term : {"vt100", "rxvt-unicode"}) {
      EXPECT_EQ(chooseColorDepth(env(term), {}, replies), c.depth) << term;
    }
    EXPECT_EQ(chooseBlink(env("vt100"), replies), c.blinkUnderVt100);
    EXPECT_EQ(chooseCursor(env("vt100"), replies), c.cursorUnderVt100);
    EXPECT_EQ(chooseBlink(env("rxvt-unicode"), replies), c.blinkUnderRxvt);
    EXPECT_EQ(chooseCursor(env("rxvt-unicode"), replies), c.cursorUnderRxvt);
  }
}

// The variables that name no terminal: a multiplexer's own, Windows
// Terminal's, COLORTERM, the locale and the program's settings.
TEST(TerminalProfile, WhatTheOtherVariablesDecide) {
  const std::string tmux = "/tmp/tmux-0/default,1,0";
  const std::string sty = "1234.pts-0.host";
  // These variables act on separate decisions. TMUX and STY set the erase rule, and TMUX wins when
  // both are present. STY also stops the colour question, while TMUX does not: "rxvt-unicode"
  // inside tmux is still asked. The cursor keeps following TERM, so "rxvt" stays Soft under
  // either. A forced depth ends the asking too, but an unknown one, such as "many", changes
  // nothing.
  const struct {
    TerminalEnvironment environment;
    GlyphEncoding glyphs;
    bool asked;
    ColorDepth depth;
    BlinkBy blink;
    CursorLook cursor;
    Erase erase;
    GlyphEncoding board;
  } cases[] = {
      {envWith("screen", {{"TMUX", tmux}}), Utf8, false, C16, ByProgram,
       Own, Always, Cp437},
      {envWith("rxvt-unicode", {{"TMUX", tmux}}), Utf8, true, C16, ByProgram,
       Soft, Always, Cp437},
      {envWith("tmux-256color", {{"TMUX", tmux}}), Utf8, true, C256,
       ByProgram, Own, Always, Cp437},
      {envWith("screen", {{"TMUX", tmux}, {"STY", sty}}), Utf8, false, C16,
       ByProgram, Own, Always, Cp437},
      {envWith("xterm", {{"STY", sty}}), Utf8, false, C16, ByProgram,
       Own, Never, Cp437},
      {envWith("rxvt", {{"STY", sty}}), Utf8, false, C16, ByProgram,
       Soft, Never, Cp437},
      {envWith("xterm-256color", {{"WT_SESSION", "5f1c0d3e"}}), Utf8, true, C256,
       ByProgram, Own, AsTerminfo, Cp437},
      {envWith("vt100", {{"WT_SESSION", "5f1c0d3e"}}), Utf8, true, C16, ByProgram, Own, AsTerminfo, Cp437},
      {envWith("xterm-256color", {{"WT_SESSION", "5f1c0d3e"}, {"ZANK_APP_BLINK", "terminal"}}), Utf8,
       true, C256, ByTerminal, Own, AsTerminfo,
       Cp437},
      {envWith("xterm", {{"ZANK_APP_BLINK", "PROGRAM"}}), Utf8, true, C16,
       ByProgram, Own, AsTerminfo, Cp437},
      {envWith("rxvt", {{"COLORTERM", "truecolor"}}), Utf8, false, C24,
       ByProgram, Soft, AsTerminfo, Cp437},
      {envWith("linux", {{"COLORTERM", "24bit"}}), Utf8, false, C24,
       ByTerminal, Own, AsTerminfo, Cp437},
      {envWith("ansi", {{"COLORTERM", "truecolor"}}), Cp437, false, C24,
       ByTerminal, Own, AsTerminfo, Cp437},
      {envWith("xterm", {{"COLORTERM", "yes"}}), Utf8, true, C16, ByProgram,
       Own, AsTerminfo, Cp437},
      {envWith("xterm-direct", {{"ZANK_APP_COLORS", "16"}}), Utf8, false, C16,
       ByProgram, Own, AsTerminfo, Cp437},
      {envWith("screen", {{"ZANK_APP_COLORS", "256"}}), Utf8, false, C256,
       ByProgram, Own, Never, Cp437},
      {envWith("dumb", {{"ZANK_APP_COLORS", "24BIT"}}), Utf8, false, C24,
       ByTerminal, Own, AsTerminfo, Cp437},
      {envWith("xterm", {{"ZANK_APP_COLORS", "many"}}), Utf8, true, C16,
       ByProgram, Own, AsTerminfo, Cp437},
      {envWith("xterm", {{"LANG", "en_US.CP437"}}), Cp437, false, C16,
       ByProgram, Own, AsTerminfo, Cp437},
      {envWith("ansi", {{"LC_ALL", "C.UTF-8"}}), Cp437, false, C16, ByTerminal,
       Own, AsTerminfo, Cp437},
      {envWith("xterm", {{"LC_ALL", "en_US.utf8"}}), Utf8, true, C16,
       ByProgram, Own, AsTerminfo, Utf8},
  };
  for (const auto& c : cases) {
    const TerminalEnvironment& e = c.environment;
    // The rows have no name column, so a failure is told apart by the variables themselves.
    SCOPED_TRACE(e.term + " COLORTERM=" + e.colorTerm + " LC_ALL=" + e.lcAll + " LANG=" + e.lang + " STY=" + e.sty +
                 " TMUX=" + e.tmux + " WT_SESSION=" + e.wtSession + " colors=" + e.colors + " blink=" + e.blink);
    const DisplayProfile profile = chooseDisplayProfile(e);
    EXPECT_EQ(profile.glyphs, c.glyphs);
    EXPECT_EQ(shouldAskColors(e), c.asked);
    EXPECT_EQ(profile.colors, c.depth);
    EXPECT_EQ(profile.blink, c.blink);
    EXPECT_EQ(profile.cursor, c.cursor);
    EXPECT_EQ(eraseFor(e), c.erase);
    EXPECT_EQ(boardGlyphs(e), c.board);
  }
}

// How TERM's colours meet terminfo's and the answers': the most any of
// them shows wins, unless a setting forces the depth.
TEST(TerminalProfile, TheDeepestOfTermTerminfoAndAnswers) {
  // Terminfo counts as 256 colours only from 256 upwards: "xterm" with 255 stays at 16. A low
  // count never pulls TERM down, so "xterm-direct" with 8 is still 24-bit. A setting can go below
  // all the evidence: "16" beats a count of 256 and both reply flags.
  const struct {
    const char* term;
    const char* forced;
    int terminfoColors;
    bool answeredTrueColor;
    bool answered256;
    ColorDepth depth;
  } cases[] = {
      {"rxvt-unicode-256color", "", 88, false, false, ColorDepth::Indexed256},
      {"screen", "", 256, false, false, ColorDepth::Indexed256},
      {"xterm", "", 8, false, true, ColorDepth::Indexed256},
      {"xterm", "", 255, false, false, ColorDepth::Ansi16},
      {"xterm-256color", "", 256, true, false, ColorDepth::TrueColor},
      {"xterm-direct", "", 8, false, false, ColorDepth::TrueColor},
      {"ansi", "", 256, false, false, ColorDepth::Indexed256},
      {"syncterm", "", -1, true, false, ColorDepth::TrueColor},
      {"xterm", "16", 256, true, true, ColorDepth::Ansi16},
      {"xterm-direct", "256", 8, true, false, ColorDepth::Indexed256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    TerminalEnvironment e = env(c.term);
    // env has no parameter for the setting, so it is assigned before the choice is made.
    e.colors = c.forced;
    // The identity is left empty so that no known terminal adds a depth of its own. Only the two
    // flags speak for the replies.
    const ColorReplies replies{c.answeredTrueColor, c.answered256, ""};
    EXPECT_EQ(chooseColorDepth(e, TerminfoFacts{c.terminfoColors, false}, replies), c.depth);
  }
}

}  // namespace
