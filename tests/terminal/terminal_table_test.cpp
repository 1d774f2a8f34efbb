#include "terminal/terminal_table.h"

#include <gtest/gtest.h>

namespace {

// A TERM takes each fact from the first row that matches it and says it:
// a terminal's own row, then the variants its name spells.
TEST(TerminalTable, ATermTakesEachFactFromTheFirstRowThatSaysIt) {
  const auto cp437 = TerminalFacts{.glyphs = GlyphEncoding::Cp437, .mayAsk = false};
  const struct {
    const char* term;
    TerminalFacts facts;
  } cases[] = {
      {"xterm", {.blink = BlinkBy::Program}},
      {"", {}},
      {"xterm-256color", {.colors = ColorDepth::Indexed256, .blink = BlinkBy::Program}},
      {"rxvt-unicode-256color",
       {.colors = ColorDepth::Indexed256, .blink = BlinkBy::Program, .cursor = CursorLook::Soft}},
      {"Alacritty-Direct",
       {.colors = ColorDepth::TrueColor, .blink = BlinkBy::Program, .cursor = CursorLook::Recolored}},
      {"screen.xterm-256color",
       {.colors = ColorDepth::Indexed256,
        .blink = BlinkBy::Program,
        .cursor = CursorLook::Terminal,
        .backColorErase = false,
        .mayAsk = false}},
      {"syncterm-256color", {.colors = ColorDepth::Indexed256, .glyphs = GlyphEncoding::Cp437, .mayAsk = false}},
      {"pcansi-utf8", cp437},  // the terminal's own row before the variant's
      {"ansi-utf8", {.glyphs = GlyphEncoding::Utf8}},
      {"ANSI80X25", cp437},
      {"ansi80x", {}},
      {"st", {.cursor = CursorLook::Soft}},
      {"st-", {.cursor = CursorLook::Soft}},
      {"stupid", {}},
      {"zank-web-direct", {.colors = ColorDepth::TrueColor, .blink = BlinkBy::Program, .cursor = CursorLook::Terminal}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(factsOfTerm(c.term) == c.facts) << c.term;
  }
}

}  // namespace
