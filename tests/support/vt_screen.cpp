#include "support/vt_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "console/cp437.h"

namespace {

// ANSI colour numbers are red-green-blue, the PC's blue-green-red: the same
// swap both ways.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Splits at semicolons, with -1 for a parameter left out: "5;;7" gives 5, -1, 7. The added
// semicolon closes the last number, so even an empty string gives one entry, -1, and csi can read
// n[0] without a size check.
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

// An empty string passes, as sequences such as ESC[H and ESC[m carry no parameters.
bool onlyNumbers(std::string_view params) {
  return std::all_of(params.begin(), params.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// The PC text palette, as a VGA shows it.
constexpr std::uint32_t kPcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// An entry of xterm's 256-colour palette above the 16 a terminal sets
// itself: the 6x6x6 cube, then 24 greys.
std::uint32_t indexedRgb(std::uint32_t index) {
  // The greys run from 8 at index 232 to 238 at index 255, in steps of 10.
  if (index >= 232) {
    const std::uint32_t level = 8 + 10 * (index - 232);
    return level << 16 | level << 8 | level;
  }
  static constexpr std::uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  // The cube index is a three-digit number in base 6, red first: 196 gives 180, digits 5, 0, 0, so
  // 0xFF0000.
  const std::uint32_t cube = index - 16;
  return kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6];
}

// The PC colour a terminal's colour stands for: the one nearest to it.
int nearestPc(std::uint32_t rgb) {
  int best = 0;
  long bestDistance = -1;
  for (int pc = 0; pc < 16; ++pc) {
    long distance = 0;
    for (int shift : {16, 8, 0}) {
      const long d = static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((kPcRgb[pc] >> shift) & 0xFF);
      distance += d * d;
    }
    // Squared distances are compared with a strict less-than, so of two equally near colours the
    // lower number wins.
    if (bestDistance < 0 || distance < bestDistance) best = pc, bestDistance = distance;
  }
  return best;
}

// A colour as a PC colour 0-15; -1 for the terminal's own default.
int pcColor(const VtColor& color) {
  switch (color.kind) {
    case VtColor::Kind::Default:
      return -1;
    case VtColor::Kind::Sgr: {
      const std::uint32_t v = color.value;
      // Bright codes start at 90 and add 8: 91 gives 8 + 4 = 12. Dark ones drop to 0-7 first, so
      // background 44 gives 1.
      if (v >= 90) return 8 + kPcOfAnsi[v - 90];
      return kPcOfAnsi[v >= 40 ? v - 40 : v - 30];
    }
    case VtColor::Kind::Indexed:
      // 0-15 are the terminal's own 16 colours, in the ANSI order.
      if (color.value < 16) return (color.value & 8) + kPcOfAnsi[color.value & 7];
      return nearestPc(indexedRgb(color.value));
    case VtColor::Kind::Rgb:
      return nearestPc(color.value);
  }
  return -1;
}

int pcForeground(const VtColor& color) {
  const int pc = pcColor(color);
  return pc < 0 ? 7 : pc;
}

// A PC background is one of the eight dark colours; a bright one reads as
// its dark half.
int pcBackground(const VtColor& color) {
  const int pc = pcColor(color);
  // The default is tested before masking, since -1 & 7 would turn it into 7, a grey background,
  // instead of black.
  return pc < 0 ? 0 : pc & 7;
}

}  // namespace

std::string VtColor::name() const {
  switch (kind) {
    case Kind::Default:
      return "default";
    case Kind::Sgr:
      return std::to_string(value);
    case Kind::Indexed:
      return "idx" + std::to_string(value);
    case Kind::Rgb: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%06X", value);
      return hex;
    }
  }
  return "";
}

VtScreen::VtScreen(int rows, int cols, Glyphs glyphs)
    : rows_(rows),
      cols_(cols),
      shown_(static_cast<std::size_t>(rows * cols)),
      cells_(static_cast<std::size_t>(rows * cols), Cell{0x20, 0x07}),
      glyphs_(glyphs) {}

std::u32string VtScreen::text(int row, int col, int length) const {
  std::u32string out;
  for (int i = 0; i < length; ++i) out += shown(row, col + i).glyph;
  return out;
}

void VtScreen::problem(const std::string& what) {
  ++unknown_;
  if (report_) report_(what);
}

std::uint8_t VtScreen::attribute(const VtCell& cell) const {
  // Blink is bit 7, the background bits 4-6 and the foreground bits 0-3. The background stays
  // below 8, so it cannot spill into the blink bit. Blinking bright yellow (93) on blue (44) gives
  // 0x80 | 0x10 | 0x0E = 0x9E.
  return static_cast<std::uint8_t>((cell.blink ? 0x80 : 0) | (pcBackground(cell.bg) << 4) | pcForeground(cell.fg));
}

void VtScreen::set(std::size_t at, const VtCell& cell) {
  shown_[at] = cell;
  // A glyph outside CP437 is kept as it is in shown_ but becomes a question mark in the PC cell.
  const int code = cp437::fromCodePoint(cell.glyph);
  cells_[at] = Cell{static_cast<std::uint8_t>(code < 0 ? '?' : code), attribute(cell)};
}

// Replaces the glyphs alone; each cell keeps its colours, and neither the cursor nor the tallies
// change.
void VtScreen::fill(char32_t glyph) {
  for (std::size_t at = 0; at < shown_.size(); ++at) {
    VtCell cell = shown_[at];
    cell.glyph = glyph;
    set(at, cell);
  }
}

void VtScreen::fillOutside(char32_t glyph) {
  for (int row = 1; row <= rows_; ++row) {
    for (int col = 1; col <= cols_; ++col) {
      // Cells within the model's kRows by kCols are left alone, so only the margin of a larger
      // terminal is filled.
      if (row <= kRows && col <= kCols) continue;
      VtCell cell = shown(row, col);
      cell.glyph = glyph;
      set(index(row, col), cell);
    }
  }
}

void VtScreen::noteCursor() {
  if (cursorVisible_ && cursorPlaces_ != nullptr) cursorPlaces_->emplace_back(row_, col_);
}

void VtScreen::put(char32_t glyph) {
  // The wrap put off by a glyph in the last column happens now. On the last row the cursor only
  // returns to column 1; nothing scrolls.
  if (pendingWrap_) {
    pendingWrap_ = false;
    col_ = 1;
    if (row_ < rows_) ++row_;
  }
  const std::size_t at = index(row_, col_);
  // Copied before set overwrites it, to tell bytes that changed the visible cell from bytes that
  // printed what was already there.
  const Cell before = cells_[at];
  VtCell cell = pen_;
  cell.glyph = glyph;
  set(at, cell);
  (visibleCell(before) == visibleCell(cells_[at]) ? tally_.sameGlyphBytes : tally_.glyphBytes) += glyphLength_;
  ++counts.printed;
  if (col_ < cols_) {
    ++col_;
  } else if (autowrap_) {
    pendingWrap_ = true;  // the cursor stays until the next glyph
  }
  noteCursor();
}

VtCell VtScreen::erased() const {
  // Erased cells take the background only: no blink, no underline.
  VtCell blank;
  if (backColorErase_) blank.fg = pen_.fg, blank.bg = pen_.bg;
  return blank;
}

void VtScreen::erase(std::size_t from, std::size_t to) {
  const VtCell blank = erased();
  // The range leaves out `to`, and may run across rows because cells are stored row after row.
  for (std::size_t at = from; at < to; ++at) set(at, blank);
}

void VtScreen::sgr(const std::vector<int>& n) {
  for (std::size_t k = 0; k < n.size(); ++k) {
    const int p = n[k];
    // Covers both an explicit 0 and the -1 of a missing parameter, so ESC[m resets the pen like
    // ESC[0m.
    if (p <= 0) {
      pen_ = VtCell{};
    } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
      pen_.fg = VtColor{VtColor::Kind::Sgr, static_cast<std::uint32_t>(p)};
    } else if (p >= 40 && p <= 47) {
      pen_.bg = VtColor{VtColor::Kind::Sgr, static_cast<std::uint32_t>(p)};
    } else if (p == 39) {
      pen_.fg = VtColor{};
    } else if (p == 49) {
      pen_.bg = VtColor{};
    } else if (p == 5) {
      // sawBlink_ is not cleared when blinking is turned off, so it records that blink was ever
      // asked for.
      pen_.blink = sawBlink_ = true;
    } else if (p == 25) {
      pen_.blink = false;
    } else if (p == 4) {
      pen_.underline = true;
    } else if (p == 24) {
      pen_.underline = false;
    } else if ((p == 38 || p == 48) && k + 2 < n.size() && n[k + 1] == 5) {
      (p == 38 ? pen_.fg : pen_.bg) = VtColor{VtColor::Kind::Indexed, static_cast<std::uint32_t>(n[k + 2])};
      // Skips the two parameters used here, and the loop's own step passes the 38 or 48: in
      // 38;5;196;44 the next one read is 44.
      k += 2;
    } else if ((p == 38 || p == 48) && k + 4 < n.size() && n[k + 1] == 2) {
      const auto rgb = static_cast<std::uint32_t>((n[k + 2] << 16) | (n[k + 3] << 8) | n[k + 4]);
      (p == 38 ? pen_.fg : pen_.bg) = VtColor{VtColor::Kind::Rgb, rgb};
      k += 4;
    } else {
      problem("unexpected SGR parameter " + std::to_string(p));
    }
  }
}

void VtScreen::privateMode(const std::vector<int>& n, bool set) {
  const int mode = n.empty() ? -1 : n[0];
  if (mode == 25) {
    cursorVisible_ = set;
    noteCursor();
  } else if (mode == 7) {
    autowrap_ = set;
  } else {
    problem("unexpected private mode " + std::to_string(mode));
  }
}

void VtScreen::moveTo(const std::vector<int>& n) {
  // Missing and zero coordinates both mean 1. Places outside the terminal are reported first and
  // then held to its edge, so that index stays within the cells.
  const int row = n.size() > 0 && n[0] > 0 ? n[0] : 1;
  const int col = n.size() > 1 && n[1] > 0 ? n[1] : 1;
  if (row > rows_) problem("cursor placed below the terminal");
  if (col > cols_) problem("cursor placed right of the terminal");
  row_ = std::min(row, rows_);
  col_ = std::min(col, cols_);
  pendingWrap_ = false;
  noteCursor();
}

void VtScreen::csi(char final) {
  // The three bytes besides the parameters are ESC, the bracket and the final: ESC[12;40H counts 5
  // + 3 = 8.
  const std::size_t bytes = params_.size() + 3;
  if (!params_.empty() && params_[0] == '?' && (final == 'h' || final == 'l') && onlyNumbers(params_.substr(1))) {
    tally_.cursorModeBytes += bytes;
    privateMode(numbers(params_.substr(1)), final == 'h');
    return;
  }
  if (!onlyNumbers(params_)) {
    tally_.otherBytes += bytes;
    problem("unexpected sequence ESC[" + params_ + final);
    return;
  }
  const std::vector<int> n = numbers(params_);
  switch (final) {
    case 'H':
    case 'f':
      tally_.moveBytes += bytes;
      moveTo(n);
      break;
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
      // Up, down, right, left by a count (none: one); a terminal stops at
      // its edge, which a picture never needs to reach for.
      tally_.moveBytes += bytes;
      const int count = n[0] > 0 ? n[0] : 1;
      const int row = row_ + (final == 'B' ? count : final == 'A' ? -count : 0);
      const int col = col_ + (final == 'C' ? count : final == 'D' ? -count : 0);
      if (row < 1 || row > rows_ || col < 1 || col > cols_) problem("cursor moved off the terminal");
      row_ = std::clamp(row, 1, rows_);
      col_ = std::clamp(col, 1, cols_);
      pendingWrap_ = false;
      noteCursor();
      break;
    }
    case 'J':
      tally_.eraseBytes += bytes;
      if (n[0] == 2) {
        erase(0, shown_.size());
        ++counts.clears;
      } else if (n[0] <= 0) {  // from the cursor to the end of the screen
        // Covers the rest of the cursor's row and all rows below it, but is not counted as a
        // clear.
        erase(index(row_, col_), shown_.size());
      } else {
        problem("unexpected erase of the screen " + params_);
      }
      break;
    case 'K':
      tally_.eraseBytes += bytes;
      if (n[0] <= 0) {  // to the end of the row
        // One past the last column, because erase leaves out its end.
        erase(index(row_, col_), index(row_, cols_) + 1);
        ++counts.lineErases;
      } else {
        problem("unexpected erase of the line " + params_);
      }
      break;
    case 'm':
      tally_.sgrBytes += bytes;
      sgr(n);
      ++counts.sgr;
      break;
    default:
      tally_.otherBytes += bytes;
      problem(std::string("unexpected sequence final ") + final);
  }
}

void VtScreen::osc() {
  tally_.cursorModeBytes += params_.size() + 3;
  if (params_ == "112") {
    cursorColor_.reset();
    ++cursorColorResets_;
  } else if (params_.starts_with("12;#") && params_.size() == 10) {
    cursorColor_ = params_.substr(3);
    ++cursorColorSets_;
  } else {
    problem("unexpected OSC " + params_);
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
        } else if (b == ']') {
          state_ = State::Osc;
          params_.clear();
        } else {
          tally_.otherBytes += 2;
          problem("not a CSI sequence: ESC " + std::to_string(b));
          state_ = State::Ground;
        }
        continue;
      case State::Csi:
        if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Ground;
          csi(static_cast<char>(b));
        } else {
          params_ += static_cast<char>(b);
        }
        continue;
      case State::Osc:
        // Ended by BEL or ST (ESC \\).
        if (b == 0x07) {
          state_ = State::Ground;
          osc();
        } else if (b == 0x1B) {
          state_ = State::OscEscape;
        } else {
          params_ += static_cast<char>(b);
        }
        continue;
      case State::OscEscape:
        if (b != '\\') problem("OSC not ended by ST");
        state_ = State::Ground;
        osc();
        continue;
      case State::Ground:
        break;
    }
    if (utf8Need_ > 0) {
      utf8_ += static_cast<char>(b);
      if (--utf8Need_ == 0) {
        // Decode the one character; CP437 is to have a byte for it.
        const auto lead = static_cast<std::uint8_t>(utf8_[0]);
        char32_t cp = lead & (utf8_.size() == 2 ? 0x1F : utf8_.size() == 3 ? 0x0F : 0x07);
        for (std::size_t i = 1; i < utf8_.size(); ++i) cp = (cp << 6) | (static_cast<std::uint8_t>(utf8_[i]) & 0x3F);
        if (cp437::fromCodePoint(cp) < 0) problem("no CP437 glyph for U+" + std::to_string(cp));
        glyphLength_ = utf8_.size();
        put(cp);
      }
      continue;
    }
    if (b == 0x1B) {
      state_ = State::Escape;
    } else if (b == 0x08) {
      // Backspace: one column back, none from the first.
      ++tally_.moveBytes;
      pendingWrap_ = false;
      if (col_ > 1) --col_;
      noteCursor();
    } else if (glyphs_ == Glyphs::Cp437 && b >= 0x80) {
      glyphLength_ = 1;
      put(cp437::toCodePoint(b));
    } else if (b >= 0xC0) {
      utf8_.assign(1, static_cast<char>(b));
      utf8Need_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    } else if (b >= 0x20 && b < 0x7F) {
      glyphLength_ = 1;
      put(b);
    } else {
      ++tally_.otherBytes;
      // No control code belongs in a picture.
      problem((b < 0x80 ? "raw control byte " : "stray byte ") + std::to_string(b));
    }
  }
}

bool VtScreen::matches(const Screen& model) const {
  if (!sameCells(model) || model.cursorShown() != cursorVisible_) return false;
  // A hidden cursor may be anywhere; its place counts only while it is shown.
  return !model.cursorShown() || (row_ == model.row() && col_ == model.visibleCol());
}

// Compares the model's kRows by kCols alone, by what is visible, so margins of a larger terminal
// do not count.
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
  for (int col = 1; col <= cols_; ++col) text += cp437::toUtf8(at(row, col).glyph);
  return text;
}
