#pragma once
// What the display is to be for one terminal: how many colours, which
// glyph bytes, who blinks, whether a clear takes the colour set and how the
// cursor shows. Chosen from the environment (terminal_profile.h) and drawn
// by the renderer.

#include "console/cp437.h"

// How many colours the terminal renders: the 16 ANSI colours, the 256 of
// the indexed palette, or any 24-bit colour.
enum class ColorDepth { Ansi16, Indexed256, TrueColor };
// Who blinks the blinking cells: the terminal by SGR 5, or the program,
// which draws them off and on itself where the terminal's blink is unfaithful.
enum class BlinkBy { Terminal, Program };
// How the cursor shows where it is: the terminal's own as it is; the
// terminal's own in the colour of the cell under it (set while it shows,
// put back on leaving), where the terminal can put its colour back; or
// drawn by the program as the PC's underline of that cell, the terminal's
// hidden, where its colour could not be put back.
enum class CursorLook { Terminal, Recolored, Soft };

struct DisplayProfile {
  ColorDepth colors = ColorDepth::Ansi16;
  GlyphEncoding glyphs = GlyphEncoding::Utf8;
  BlinkBy blink = BlinkBy::Terminal;
  // The terminal erases in the background colour set (back-colour erase),
  // not in its own default background.
  bool backColorErase = false;
  CursorLook cursor = CursorLook::Terminal;
  friend bool operator==(const DisplayProfile&, const DisplayProfile&) = default;
};
