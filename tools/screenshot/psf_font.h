#pragma once
// An 8x16 console font in the PSF1 format (gzip-compressed, as the console
// fonts ship): 256 glyphs in CP437 order, one byte per pixel row, the high
// bit the leftmost pixel.

#include <array>
#include <cstdint>
#include <string>

struct Font {
  static constexpr int kWidth = 8;
  static constexpr int kHeight = 16;
  std::array<std::array<std::uint8_t, kHeight>, 256> glyphs{};

  bool pixel(std::uint8_t glyph, int x, int y) const { return (glyphs[glyph][y] >> (7 - x)) & 1; }
};

// Reads a PSF1 font of 8x16 glyphs; throws std::runtime_error naming the
// path when the file is missing, short or not such a font.
Font loadPsf1(const std::string& path);
