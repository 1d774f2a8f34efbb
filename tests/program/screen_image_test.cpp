#include "screen_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>

#include "support/fake_terminal.h"
#include "support/whole_program.h"
#include "support/role_run.h"
#include "common/identity.h"

namespace {

constexpr const char* kFontPath = "/usr/share/consolefonts/default8x16.psf.gz";
constexpr Rgb kBlack = kVgaPalette[0];
constexpr Rgb kGreen = kVgaPalette[2];
constexpr Rgb kDarkGrey = kVgaPalette[8];
constexpr Rgb kLightGreen = kVgaPalette[10];
constexpr Rgb kWhite = kVgaPalette[15];

// The title with its blinking start-up prompt, as the program first shows it.
Screen titleWaiting() {
  FakeTerminal terminal;
  return runWholeProgram(terminal).screen;
}

// Counts the pixels of the cell at (row, col) that show `colour`.
int pixelsOf(const Image& image, int row, int col, Rgb colour) {
  int count = 0;
  for (int y = 0; y < Font::kHeight; ++y)
    for (int x = 0; x < Font::kWidth; ++x)
      count += image.at((col - 1) * Font::kWidth + x, (row - 1) * Font::kHeight + y) == colour;
  return count;
}

class ScreenImage : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kFontPath)) GTEST_SKIP() << kFontPath << " is missing (Debian package console-data)";
    font = loadPsf1(kFontPath);
    screen = titleWaiting();
    image = renderScreen(screen, font);
  }
  Screen screen;
  Font font;
  Image image;
};

TEST_F(ScreenImage, BlocksAndHalfBlocksFillTheirPartOfTheCell) {
  // Full block 15 on 0 at (3,5), lower half at (2,5), upper half at (16,5):
  // the font is read in CP437 order with the right offset. The half blocks
  // split where the font splits them, so only their first and last pixel
  // rows are sure.
  EXPECT_EQ(pixelsOf(image, 3, 5, kWhite), 128);
  EXPECT_EQ(pixelsOf(image, 2, 5, kWhite) + pixelsOf(image, 16, 5, kWhite), 128);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(image.at(4 * 8 + x, 1 * 16), kBlack) << x;
    EXPECT_EQ(image.at(4 * 8 + x, 1 * 16 + 15), kWhite) << x;
    EXPECT_EQ(image.at(4 * 8 + x, 15 * 16), kWhite) << x;
    EXPECT_EQ(image.at(4 * 8 + x, 15 * 16 + 15), kBlack) << x;
  }
  // The light-green shade on green of the Z's top row shows both colours.
  EXPECT_GT(pixelsOf(image, 5, 10, kLightGreen), 0);
  EXPECT_GT(pixelsOf(image, 5, 10, kGreen), 0);
}

TEST_F(ScreenImage, TextGlyphsFollowTheFontPixelForPixel) {
  // The title line, dark grey on black, glyph by glyph.
  for (std::size_t i = 0; i < programTitle.size(); ++i) {
    const int col = 25 + static_cast<int>(i);
    const auto glyph = static_cast<std::uint8_t>(programTitle[i]);
    for (int y = 0; y < Font::kHeight; ++y)
      for (int x = 0; x < Font::kWidth; ++x)
        ASSERT_EQ(image.at((col - 1) * 8 + x, 16 * 16 + y), font.pixel(glyph, x, y) ? kDarkGrey : kBlack)
            << "column " << col << " pixel " << x << "," << y;
  }
  // Not a blank font: a letter has lit and unlit pixels.
  EXPECT_GT(pixelsOf(image, 17, 25, kDarkGrey), 10);
  EXPECT_GT(pixelsOf(image, 17, 25, kBlack), 10);
}

TEST_F(ScreenImage, BlinkingCellsAreShownOn) {
  // The prompt's dots (row 20, columns 36, 42, 45) blink light green.
  for (int col : {36, 42, 45}) {
    ASSERT_TRUE(blinks(screen.at(20, col).attr)) << col;
    EXPECT_GT(pixelsOf(image, 20, col, kLightGreen), 0) << col;
  }
}

TEST_F(ScreenImage, PngFileHoldsThePicture) {
  TempDirectory directory;
  const std::string path = directory.file("title.png");
  writePng(path, image);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
  png.format = PNG_FORMAT_RGB;
  ASSERT_EQ(png.width, 640u);
  ASSERT_EQ(png.height, 400u);
  Image back;
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, back.pixels.data(), 0, nullptr)) << png.message;
  EXPECT_TRUE(back.pixels == image.pixels);
}

TEST(PsfFont, RefusesWhatIsNotAPsf1Font) {
  TempDirectory directory;
  const std::string notFont = directory.file("not.psf");
  writeFile(notFont, "this is no font");
  const std::string shortFont = directory.file("short.psf");
  writeFile(shortFont, std::string("\x36\x04\x00\x10", 4) + std::string(100, '\xff'));
  for (const std::string& path : {directory.file("absent.psf"), notFont, shortFont}) {
    EXPECT_THROW(loadPsf1(path), std::runtime_error) << path;
  }
}

}  // namespace
