#pragma once
// The cell model as a PC's VGA text mode shows it: 8x16 glyphs of a console
// font in the 16-colour palette, 640x400 pixels, blinking cells caught on.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"
#include "psf_font.h"

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

struct Image {
  static constexpr int kWidth = kCols * Font::kWidth;
  static constexpr int kHeight = kRows * Font::kHeight;
  std::vector<Rgb> pixels = std::vector<Rgb>(kWidth * kHeight);

  // x 0-639 from the left, y 0-399 from the top.
  const Rgb& at(int x, int y) const { return pixels[y * kWidth + x]; }
};

Image renderScreen(const Screen& screen, const Font& font);

// Writes `image` as an 8-bit RGB PNG; throws std::runtime_error on failure.
void writePng(const std::string& path, const Image& image);
