#include "psf_font.h"

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace {

struct GzClose {
  void operator()(gzFile file) const { gzclose(file); }
};

constexpr std::uint8_t kMagic[] = {0x36, 0x04};

}  // namespace

Font loadPsf1(const std::string& path) {
  // gzopen reads an uncompressed file as it is, so a plain .psf works too.
  std::unique_ptr<gzFile_s, GzClose> in(gzopen(path.c_str(), "rb"));
  if (!in) throw std::runtime_error("cannot open font " + path);
  std::uint8_t header[4];
  if (gzread(in.get(), header, sizeof header) != sizeof header || header[0] != kMagic[0] || header[1] != kMagic[1])
    throw std::runtime_error(path + " is not a PSF1 font");
  if (header[3] != Font::kHeight) throw std::runtime_error(path + " does not have 16-row glyphs");
  // A 512-glyph font (mode bit 0) starts with the same 256; the rest is unused.
  Font font;
  for (auto& glyph : font.glyphs) {
    if (gzread(in.get(), glyph.data(), Font::kHeight) != Font::kHeight)
      throw std::runtime_error(path + " ends before its 256th glyph");
  }
  return font;
}
