/*
 * Paints each cell of a screen as a block of font pixels in its two colours, then hands the
 * finished picture to libpng.
 */
#include "screen_image.h"

#include <png.h>

#include <stdexcept>

Image renderScreen(const Screen& screen, const Font& font) {
  Image image;
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const Cell& cell = screen.at(row, col);
      // The blink bit only makes the glyph come and go; the picture holds it on.
      const Rgb fg = kVgaPalette[foregroundOf(cell.attr)];
      const Rgb bg = kVgaPalette[backgroundOf(cell.attr)];
      for (int y = 0; y < Font::kHeight; ++y) {
        for (int x = 0; x < Font::kWidth; ++x) {
          // Cells count from 1, pixels from 0: row 2, column 3 starts at px 16, py 16.
          const int px = (col - 1) * Font::kWidth + x;
          const int py = (row - 1) * Font::kHeight + y;
          image.pixels[py * Image::kWidth + px] = font.pixel(cell.glyph, x, y) ? fg : bg;
        }
      }
    }
  }
  return image;
}

void writePng(const std::string& path, const Image& image) {
  // libpng reads the pixels as raw bytes, three each, so padding would shift the colours.
  static_assert(sizeof(Rgb) == 3, "pixels are packed RGB triples");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = Image::kWidth;
  png.height = Image::kHeight;
  png.format = PNG_FORMAT_RGB;
  // Row stride 0 means rows lie without gaps.
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr))
    throw std::runtime_error("cannot write " + path + ": " + png.message);
}
