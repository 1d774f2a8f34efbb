/*
 * Replays terminal output into a grid of cells, so that what a user would see can be compared with
 * a Screen. feed() takes one byte at a time through three states: plain bytes become glyphs for
 * put(), and a finished escape sequence goes to csi(), which moves, erases, switches modes or
 * hands colours to sgr(). The state, the parameters and a half-read UTF-8 glyph are members, so a
 * sequence may be split between two feed() calls. Along the way bytes are tallied by purpose.
 */
#include "vt_screen.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "console/cp437.h"

namespace {

// ANSI colour numbers are red-green-blue, the PC's blue-green-red: the same
// swap both ways.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The added ";" closes the last number, so the result has at least one element and callers may
// read n[0] unasked. An empty place gives -1, which keeps it apart from a written 0: "5;;7" gives
// 5, -1, 7.
std::vector<int> numbers(const std::string& params) {
  std::vector<int> out;
  std::string current;
  for (char c : params + ";") {
    if (c == ';') {
      out.push_back(current.empty() ? -1 : std::atoi(current.c_str()));
      current.clear();
    } else {
      current += c;
    }
  }
  return out;
}

}  // namespace

VtScreen::VtScreen(Glyphs glyphs) : glyphs_(glyphs) { cells_.fill(Cell{0x20, 0x07}); }

// Bit 7 is blink, bits 4 to 6 the background, bits 0 to 3 the foreground: blinking white (15) on
// red (4) is 0xCF.
std::uint8_t VtScreen::attribute() const { return static_cast<std::uint8_t>((blink_ ? 0x80 : 0) | (bg_ << 4) | fg_); }

void VtScreen::put(std::uint8_t glyph) {
  Cell& cell = cells_[static_cast<std::size_t>((row_ - 1) * kCols + (col_ - 1))];
  // Compared before the cell is overwritten, and as seen: a blank over a blank of the same
  // background counts as the same glyph whatever its foreground.
  const Cell now{glyph, attribute()};
  (visibleCell(cell) == visibleCell(now) ? tally_.sameGlyphBytes : tally_.glyphBytes) += glyphLength_;
  cell = now;
  if (col_ < kCols) {
    ++col_;
  } else if (autowrap_) {
    // The wrap comes at once, not with the next glyph. Nothing scrolls: on the last row the cursor
    // returns to column 1 of that row.
    col_ = 1;
    if (row_ < kRows) ++row_;
  }
}

// Codes apply from left to right, so a reset clears what stood before it. "0;5;94;41" resets,
// blinks, sets foreground 8 + 1 = 9 and background 4: attribute 0xC9.
void VtScreen::sgr() {
  const std::vector<int> n = numbers(params_);
  for (int p : n) {
    if (p <= 0) {
      fg_ = 7, bg_ = 0, blink_ = false;
    } else if (p >= 30 && p <= 37) {
      fg_ = kPcOfAnsi[p - 30];
    } else if (p >= 90 && p <= 97) {
      fg_ = 8 + kPcOfAnsi[p - 90];
    } else if (p >= 40 && p <= 47) {
      bg_ = kPcOfAnsi[p - 40];
    } else if (p == 39) {
      fg_ = 7;
    } else if (p == 49) {
      bg_ = 0;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 25) {
      blink_ = false;
    } else {
      ++unknown_;
    }
  }
}

void VtScreen::csi(char final) {
  // ESC, "[" and the final byte are not in params_, hence 3 more.
  const std::size_t bytes = params_.size() + 3;
  if (!params_.empty() && params_[0] == '?') {
    tally_.cursorModeBytes += bytes;
    const int mode = std::atoi(params_.c_str() + 1);
    const bool set = final == 'h';
    if (mode == 25) {
      cursorVisible_ = set;
    } else if (mode == 7) {
      autowrap_ = set;
    } else {
      ++unknown_;
    }
    return;
  }
  const std::vector<int> n = numbers(params_);
  switch (final) {
    case 'H':
    case 'f':
      tally_.moveBytes += bytes;
      // A missing or zero number means 1, and too large a one stops at the edge.
      row_ = std::clamp(n.size() > 0 && n[0] > 0 ? n[0] : 1, 1, kRows);
      col_ = std::clamp(n.size() > 1 && n[1] > 0 ? n[1] : 1, 1, kCols);
      break;
    case 'J':
      tally_.eraseBytes += bytes;
      if (n[0] == 2) {
        // Blanks take the colours now set, and the cursor stays where it is.
        cells_.fill(Cell{0x20, attribute()});
      } else {
        ++unknown_;
      }
      break;
    case 'K':
      tally_.eraseBytes += bytes;
      if (n[0] <= 0) {  // to the end of the row, in the colours set
        for (int col = col_; col <= kCols; ++col) {
          cells_[static_cast<std::size_t>((row_ - 1) * kCols + (col - 1))] = Cell{0x20, attribute()};
        }
      } else {
        ++unknown_;
      }
      break;
    case 'm':
      tally_.sgrBytes += bytes;
      sgr();
      break;
    default:
      tally_.otherBytes += bytes;
      ++unknown_;
  }
}

void VtScreen::feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    switch (state_) {
      case State::Escape:
        if (b == '[') {
          state_ = State::Csi;
          params_.clear();
        } else {
          tally_.otherBytes += 2;
          ++unknown_;
          state_ = State::Ground;
        }
        continue;
      case State::Csi:
        if (b >= 0x40 && b <= 0x7E) {
          csi(static_cast<char>(b));
          state_ = State::Ground;
        } else {
          params_ += static_cast<char>(b);
        }
        continue;
      case State::Ground:
        break;
    }
    // Bytes still owed to a glyph are taken before the tests below, which would count them as
    // stray.
    if (utf8Need_ > 0) {
      utf8_ += static_cast<char>(b);
      if (--utf8Need_ == 0) {
        // Decode the one character and take its CP437 byte.
        const auto lead = static_cast<std::uint8_t>(utf8_[0]);
        // The lead byte keeps 5, 4 or 3 bits by length, and each later byte adds 6. E2 94 80 gives
        // 2, then 0x94, then 0x2500, the horizontal line.
        char32_t cp = lead & (utf8_.size() == 2 ? 0x1F : utf8_.size() == 3 ? 0x0F : 0x07);
        for (std::size_t i = 1; i < utf8_.size(); ++i) cp = (cp << 6) | (static_cast<std::uint8_t>(utf8_[i]) & 0x3F);
        const int code = cp437::fromCodePoint(cp);
        if (code < 0) ++unknown_;
        // Set before put(), which tallies it: a glyph fills one cell but may have cost several
        // bytes.
        glyphLength_ = utf8_.size();
        put(static_cast<std::uint8_t>(code < 0 ? '?' : code));
      }
      continue;
    }
    if (b == 0x1B) {
      state_ = State::Escape;
    } else if (glyphs_ == Glyphs::Cp437 && b >= 0x80) {
      glyphLength_ = 1;
      put(b);
    } else if (b >= 0xC0) {
      utf8_.assign(1, static_cast<char>(b));
      utf8Need_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    } else if (b >= 0x20 && b < 0x7F) {
      glyphLength_ = 1;
      put(b);
    } else {
      ++tally_.otherBytes;
      ++unknown_;  // no control code belongs in a picture
    }
  }
}

bool VtScreen::matches(const Screen& model) const {
  if (!sameCells(model) || model.cursorShown() != cursorVisible_) return false;
  // A hidden cursor's position does not matter.
  return !model.cursorShown() || (row_ == model.row() && col_ == model.visibleCol());
}

bool VtScreen::sameCells(const Screen& model) const {
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      if (visibleCell(at(row, col)) != visibleCell(model.at(row, col))) return false;
    }
  }
  return true;
}

std::string VtScreen::rowText(int row) const {
  std::string text;
  for (int col = 1; col <= kCols; ++col) text += cp437::toUtf8(at(row, col).glyph);
  return text;
}
