#include "terminal/renderer.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace {

// clang-format off
constexpr std::array<Rgb, 16> kPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
// clang-format on

// The PC numbers its colours blue-green-red, ANSI red-green-blue: PC 1
// (blue) is ANSI 4, PC 4 (red) is ANSI 1, PC 6 (brown) is ANSI 3.
constexpr std::array<int, 8> kAnsiOf = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(std::string& out, int n) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// The digits appendNumber writes for a count, a row or a column.
std::size_t digitCount(int n) {
  std::size_t count = 1;
  for (n /= 10; n > 0; n /= 10) ++count;
  return count;
}

bool isBlank(std::uint8_t glyph) { return glyph == 0x00 || glyph == 0x20 || glyph == 0xFF; }

// The colours a back-colour-erasing terminal is cleared in: black blanks.
constexpr std::uint8_t kClearAttribute = 0x07;

void appendMoveSequence(std::string& out, int row, int col) {
  out += "\x1b[";
  appendNumber(out, row);
  if (col != 1) {
    out += ';';
    appendNumber(out, col);
  }
  out += 'H';
}

std::size_t moveSequenceLength(int row, int col) { return 3 + digitCount(row) + (col != 1 ? 1 + digitCount(col) : 0); }

// A step of the cursor by `n` along one axis: `forward` (down, right) or
// `back` (up, left) final, no count for one.
void appendStep(std::string& out, int n, char forward, char back) {
  if (n == 0) return;
  out += "\x1b[";
  if (n != 1 && n != -1) appendNumber(out, n < 0 ? -n : n);
  out += n > 0 ? forward : back;
}

std::size_t stepLength(int n) {
  if (n == 0) return 0;
  return n == 1 || n == -1 ? 3 : 3 + digitCount(n < 0 ? -n : n);
}

// The levels of the 256-colour palette's cube, entries 16-231.
constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};

// The colour of an entry 16-255: the cube, then the 24 greys.
constexpr Rgb indexedColor(int index) {
  const auto level = [](int n) { return static_cast<std::uint8_t>(n); };
  if (index >= 232) {
    const std::uint8_t grey = level(8 + 10 * (index - 232));
    return Rgb{grey, grey, grey};
  }
  const int cube = index - 16;
  return Rgb{level(kLevels[cube / 36]), level(kLevels[cube / 6 % 6]), level(kLevels[cube % 6])};
}

constexpr int nearestOf(Rgb color) {
  auto distance = [&](int r, int g, int b) {
    const int dr = r - color.r, dg = g - color.g, db = b - color.b;
    return dr * dr + dg * dg + db * db;
  };
  int best = 16;
  int bestDistance = distance(0, 0, 0);
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        const int d = distance(kLevels[r], kLevels[g], kLevels[b]);
        if (d < bestDistance) best = 16 + 36 * r + 6 * g + b, bestDistance = d;
      }
    }
  }
  for (int i = 0; i < 24; ++i) {
    const int level = 8 + 10 * i;
    const int d = distance(level, level, level);
    if (d < bestDistance) best = 232 + i, bestDistance = d;
  }
  return best;
}

// The PC colours' entries, found once by the compiler: every colour change
// of a 256-colour terminal looks one up.
constexpr std::array<int, 16> kNearestOfPc = [] {
  std::array<int, 16> nearest{};
  for (std::size_t color = 0; color < nearest.size(); ++color) nearest[color] = nearestOf(kPalette[color]);
  return nearest;
}();

void appendSgrColor(std::string& out, int color, ColorPlane plane, ColorDepth depth) {
  const bool foreground = plane == ColorPlane::Foreground;
  // A background is one of the eight dark colours.
  if (!foreground) color &= 0x07;
  const Rgb rgb = pcColor(color);
  const char* const lead = foreground ? "38" : "48";
  switch (depth) {
    case ColorDepth::TrueColor:
      out += lead;
      out += ";2;";
      appendNumber(out, rgb.r);
      out += ';';
      appendNumber(out, rgb.g);
      out += ';';
      appendNumber(out, rgb.b);
      return;
    case ColorDepth::Indexed256:
      out += lead;
      out += ";5;";
      appendNumber(out, kNearestOfPc[static_cast<std::size_t>(color & 0x0F)]);
      return;
    case ColorDepth::Ansi16:
      break;
  }
  const int base = !foreground ? 40 : (color & 0x08) ? 90 : 30;
  appendNumber(out, base + kAnsiOf[color & 0x07]);
}

// How many bytes each glyph takes in UTF-8 (in CP437, one), found by the
// compiler: the least a drawing may take is counted glyph by glyph.
constexpr std::array<std::uint8_t, 256> kUtf8Lengths = [] {
  std::array<std::uint8_t, 256> lengths{};
  for (std::size_t glyph = 0; glyph < lengths.size(); ++glyph) {
    const char32_t point = cp437::kCodePoints[glyph];
    lengths[glyph] = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
  }
  return lengths;
}();

std::size_t glyphLength(std::uint8_t glyph, GlyphEncoding encoding) {
  return encoding == GlyphEncoding::Utf8 ? kUtf8Lengths[glyph] : 1;
}

// The length of what appendSgrColor writes, without writing it.
std::size_t sgrColorLength(int color, ColorPlane plane, ColorDepth depth) {
  if (plane == ColorPlane::Background) color &= 0x07;
  const Rgb rgb = pcColor(color);
  switch (depth) {
    case ColorDepth::TrueColor:
      return 7 + digitCount(rgb.r) + digitCount(rgb.g) + digitCount(rgb.b);
    case ColorDepth::Indexed256:
      return 5 + digitCount(kNearestOfPc[static_cast<std::size_t>(color & 0x0F)]);
    case ColorDepth::Ansi16:
      break;
  }
  return 2;
}

// The colour a PC colour shows in, where the depth fixes it: the 256-colour
// palette's entries from 16 on are the same in every terminal, the 16
// colours are each terminal's own.
std::optional<Rgb> shownColor(int color, ColorDepth depth) {
  switch (depth) {
    case ColorDepth::TrueColor:
      return pcColor(color);
    case ColorDepth::Indexed256:
      return indexedColor(kNearestOfPc[static_cast<std::size_t>(color & 0x0F)]);
    case ColorDepth::Ansi16:
      break;
  }
  return std::nullopt;
}

bool showsAlike(int color, ColorDepth was, ColorDepth now) {
  const std::optional<Rgb> before = shownColor(color, was);
  return before && before == shownColor(color, now);
}

}  // namespace

Rgb pcColor(int color) { return kPalette[static_cast<std::size_t>(color & 0x0F)]; }

int nearestIndexed(Rgb color) { return nearestOf(color); }

std::string sgrColor(int color, ColorPlane plane, ColorDepth depth) {
  std::string out;
  appendSgrColor(out, color, plane, depth);
  return out;
}

bool looksSame(const Cell& a, const Cell& b) {
  if (a == b) return true;
  if (isBlank(a.glyph) && isBlank(b.glyph)) return backgroundOf(a.attr) == backgroundOf(b.attr);
  return a == b;
}

Renderer::Renderer(DisplayProfile profile) : profile_(profile) {}

void Renderer::adjust(ColorDepth colors, BlinkBy blink, CursorLook cursor) {
  // Who blinks shows in the cells drawn (a blinking one went out with SGR
  // 5 or without), and the cursor is placed anew with every update.
  const ColorDepth was = std::exchange(profile_.colors, colors);
  profile_.blink = blink;
  profile_.cursor = cursor;
  if (colors == was) return;
  // The pen holds a colour of the old depth.
  attr_.reset();
  for (std::size_t at = 0; at < front_.size(); ++at) {
    const Cell& cell = front_[at];
    const bool alike = showsAlike(backgroundOf(cell.attr), was, colors) &&
                       (isBlank(cell.glyph) || showsAlike(foregroundOf(cell.attr), was, colors));
    if (!alike) restyle_[at] = restyleLeft_ = true;
  }
}

void Renderer::setSize(int rows, int cols) {
  if (rows == rows_ && cols == cols_) return;
  rows_ = rows;
  cols_ = cols;
  invalidate();
}

void Renderer::invalidate() {
  frontKnown_ = false;
  noticeShown_ = false;
  attr_.reset();
  cursorShown_.reset();
  cursorKnown_ = false;
  // Whether the colour reached the terminal is not known either.
  cursorColor_.reset();
}

std::string Renderer::enter() {
  invalidate();
  return "\x1b[?7l";
}

namespace {

// `words` as lines of at most `cols` bytes, broken only between words; none
// where a word is wider or more than `rows` lines are needed.
std::vector<std::string> wrapped(const std::vector<std::string>& words, int rows, int cols) {
  std::vector<std::string> lines;
  for (const std::string& word : words) {
    if (word.size() > static_cast<std::size_t>(cols)) return {};
    if (!lines.empty() && lines.back().size() + 1 + word.size() <= static_cast<std::size_t>(cols)) {
      lines.back() += " " + word;
    } else {
      lines.push_back(word);
    }
  }
  if (lines.size() > static_cast<std::size_t>(rows)) return {};
  return lines;
}

}  // namespace

std::vector<std::string> Renderer::smallNotice(int rows, int cols) {
  if (rows < 1 || cols < 1) return {};
  const std::string least = std::to_string(kMinCols) + "x" + std::to_string(kMinRows);
  const std::string size = std::to_string(cols) + "x" + std::to_string(rows) + ").";
  // The whole request first, then ever shorter ones, the least size kept
  // to the last; each on one line where it fits, else over several.
  const std::vector<std::vector<std::string>> texts = {
      {"Please", "make", "this", "window", "at", "least", least, "(it", "is", size},
      {"At", "least", least, "(it", "is", size},
      {"At", "least", least},
      {least},
      {std::to_string(kMinCols), "x" + std::to_string(kMinRows)},
      {std::to_string(kMinCols), "x", std::to_string(kMinRows)},
  };
  for (const auto& words : texts) {
    if (auto lines = wrapped(words, rows, cols); !lines.empty()) return lines;
  }
  // Narrower than any number: what fits of the least size, a glyph a row.
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < least.size() && lines.size() < static_cast<std::size_t>(rows); i += cols) {
    lines.push_back(least.substr(i, static_cast<std::size_t>(cols)));
  }
  return lines;
}

bool Renderer::movesRelative(int row, int col) const {
  // From where the cursor is, where that is shorter: up or down, then
  // along the row (sequences every ANSI terminal has).
  return cursorKnown_ && stepLength(row - cursorRow_) + stepLength(col - cursorCol_) < moveSequenceLength(row, col);
}

std::size_t Renderer::moveLength(int row, int col) const {
  if (movesRelative(row, col)) return stepLength(row - cursorRow_) + stepLength(col - cursorCol_);
  return moveSequenceLength(row, col);
}

void Renderer::appendMove(std::string& out, int row, int col) {
  if (cursorKnown_ && row == cursorRow_ && col == cursorCol_) return;
  if (backspaceSteps_ && cursorKnown_ && row == cursorRow_ && col < cursorCol_ && cursorCol_ - col <= 3) {
    out.append(static_cast<std::size_t>(cursorCol_ - col), '\b');
  } else if (movesRelative(row, col)) {
    appendStep(out, row - cursorRow_, 'B', 'A');
    appendStep(out, col - cursorCol_, 'C', 'D');
  } else {
    appendMoveSequence(out, row, col);
  }
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorCol_ = col;
}

void Renderer::appendAttribute(std::string& out, std::uint8_t attr, std::string_view extra) {
  if (attr_ == attr && extra.empty()) return;
  out += "\x1b[";
  bool first = true;
  const auto separate = [&] {
    if (!std::exchange(first, false)) out += ';';
  };
  const auto param = [&](std::string_view text) {
    separate();
    out += text;
  };
  const auto color = [&](int pcColor, ColorPlane plane) {
    separate();
    appendSgrColor(out, pcColor, plane, profile_.colors);
  };
  if (!attr_) {
    param("0");
    color(foregroundOf(attr), ColorPlane::Foreground);
    color(backgroundOf(attr), ColorPlane::Background);
    if (blinks(attr)) param("5");
  } else {
    if (foregroundOf(attr) != foregroundOf(*attr_)) color(foregroundOf(attr), ColorPlane::Foreground);
    if (backgroundOf(attr) != backgroundOf(*attr_)) color(backgroundOf(attr), ColorPlane::Background);
    if (blinks(attr) != blinks(*attr_)) param(blinks(attr) ? "5" : "25");
  }
  if (!extra.empty()) param(extra);
  out += 'm';
  attr_ = attr;
}

void Renderer::appendCursorVisibility(std::string& out, bool shown) {
  if (cursorShown_ == shown) return;
  out += shown ? "\x1b[?25h" : "\x1b[?25l";
  cursorShown_ = shown;
}

void Renderer::appendGlyph(std::string& out, int row, int col, std::uint8_t glyph) {
  out += glyphBytes(glyph, profile_.glyphs);
  front(row, col) = Cell{glyph, *attr_};
  if (restyleLeft_) restyle_[index(row, col)] = false;
  pending_[index(row, col)] = false;
  // Written over in colours without the underline.
  if (soft_ && soft_->row == row && soft_->col == col) soft_.reset();
  // With autowrap off the cursor stays in the last column.
  if (col < cols_) {
    cursorCol_ = col + 1;
  } else {
    cursorKnown_ = false;
  }
}

bool Renderer::writeThrough(std::string& out, const Screen& screen, int row, int col) {
  if (!cursorKnown_ || !attr_ || row != cursorRow_ || col <= cursorCol_) return false;
  const std::size_t moveLength = this->moveLength(row, col);
  std::size_t length = 0;
  for (int c = cursorCol_; c < col; ++c) {
    const Cell cell = look(screen.at(row, c));
    if (!looksSame(Cell{cell.glyph, *attr_}, cell)) return false;
    length += glyphBytes(cell.glyph, profile_.glyphs).size();
    if (length >= moveLength) return false;
  }
  for (int c = cursorCol_; c < col; ++c) appendGlyph(out, row, c, look(screen.at(row, c)).glyph);
  return true;
}

Cell Renderer::look(const Cell& cell) const {
  if (profile_.blink == BlinkBy::Terminal || !blinks(cell.attr)) return cell;
  const auto steady = static_cast<std::uint8_t>(cell.attr & 0x7F);
  return Cell{blinkShown_ ? cell.glyph : std::uint8_t{0x20}, steady};
}

bool Renderer::anyCellDiffers(const Screen& screen) const {
  const std::size_t cells = index(shownRows(), kCols) + 1;
  for (std::size_t at = 0; at < cells; ++at) {
    if (!shows(at, look(screen.cells()[at]))) return true;
  }
  return false;
}

bool Renderer::blinkingGlyphShown(const Screen& screen) const {
  if (profile_.blink == BlinkBy::Terminal) return false;
  for (int row = 1; row <= shownRows(); ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const Cell& cell = screen.at(row, col);
      if (blinks(cell.attr) && !isBlank(cell.glyph)) return true;
    }
  }
  return false;
}

void Renderer::appendClear(std::string& out) {
  appendCursorVisibility(out, false);
  attr_.reset();
  soft_.reset();
  if (profile_.backColorErase) {
    appendAttribute(out, kClearAttribute);
    front_.fill(Cell{0x20, kClearAttribute});
  } else {
    out += "\x1b[0m";
  }
  out += "\x1b[H\x1b[2J";
  // Every cell is drawn anew or blank now.
  restyle_.reset();
  restyleLeft_ = false;
  cursorKnown_ = true;
  cursorRow_ = 1;
  cursorCol_ = 1;
}

bool Renderer::eraseRowEnd(std::string& out, const Screen& screen, int row, int col) {
  // Wider, the erase would colour the terminal beyond the model too.
  if (!profile_.backColorErase || cols_ != kCols) return false;
  const Cell first = look(screen.at(row, col));
  int differing = 0;
  int runs = 0;
  bool inRun = false;
  for (int c = col; c <= kCols; ++c) {
    const Cell cell = look(screen.at(row, c));
    if (!isBlank(cell.glyph) || backgroundOf(cell.attr) != backgroundOf(first.attr)) return false;
    const bool differs = !shows(index(row, c), cell);
    if (differs && !inRun) ++runs;
    differing += differs ? 1 : 0;
    inRun = differs;
  }
  // Drawn instead, each cell is a byte at least and each further run a move.
  constexpr int kEraseLength = 3;
  constexpr int kShortestMove = 4;
  if (differing + (runs - 1) * kShortestMove <= kEraseLength) return false;
  if (!writeThrough(out, screen, row, col)) appendMove(out, row, col);
  appendAttribute(out, static_cast<std::uint8_t>(first.attr & 0x7F));
  out += "\x1b[K";
  for (int c = col; c <= kCols; ++c) {
    front(row, c) = Cell{0x20, *attr_};
    if (restyleLeft_) restyle_[index(row, c)] = false;
  }
  if (soft_ && soft_->row == row && soft_->col >= col) soft_.reset();
  return true;
}

bool Renderer::isEcho(const Screen& screen) const {
  if (cursorShown_ != true || !cursorKnown_ || !screen.cursorShown() || restyleLeft_) return false;
  if (cursorTargetRow(screen) != cursorRow_ || screen.visibleCol() != cursorCol_ + 1) return false;
  // The echo is the model's one change since the last update, and the blink
  // has not turned over meanwhile.
  const Screen::Echo& echo = screen.lastEcho();
  return echo.revision == screen.revision() && echo.revision == drawnRevision_ + 1 && echo.row == cursorRow_ &&
         echo.col == cursorCol_ && blinkShown_ == drawnBlinkShown_;
}

void Renderer::appendBlankOutside(std::string& out) {
  if (cols_ <= kCols && rows_ <= kRows) return;
  appendCursorVisibility(out, false);
  // Blanked in the terminal's own colours, as a clear of it would leave them.
  out += "\x1b[0m";
  attr_.reset();
  if (cols_ > kCols) {
    for (int row = 1; row <= shownRows(); ++row) {
      appendMove(out, row, kCols + 1);
      out += "\x1b[K";
    }
  }
  if (rows_ > kRows) {
    appendMove(out, kRows + 1, 1);
    out += "\x1b[J";
  }
}

void Renderer::drawRows(std::string& out, const Screen& screen, bool drawEvery, bool echo) {
  for (int row = 1; row <= shownRows(); ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const Cell cell = look(screen.at(row, col));
      if (!drawEvery && shows(index(row, col), cell)) continue;
      // No cursor flickering along the text; an echo moves it just as the console's.
      if (!echo) appendCursorVisibility(out, false);
      if (eraseRowEnd(out, screen, row, col)) break;
      if (!writeThrough(out, screen, row, col)) appendMove(out, row, col);
      appendAttribute(out, cell.attr);
      appendGlyph(out, row, col, cell.glyph);
    }
  }
}

std::size_t Renderer::ColourGroups::keyOf(const Cell& cell) {
  return isBlank(cell.glyph) ? kBlanks + static_cast<std::size_t>(backgroundOf(cell.attr)) : cell.attr;
}

void Renderer::drawColours(std::string& out, const Screen& screen, bool drawEvery) {
  // The cells to draw, marked in pending_ and grouped by the colours that
  // suit them, each group in reading order.
  const std::size_t cells = index(shownRows(), kCols) + 1;
  ColourGroups groups;
  for (std::size_t at = 0; at < cells; ++at) {
    const Cell cell = look(screen.cells()[at]);
    if (!drawEvery && shows(at, cell)) continue;
    pending_[at] = true;
    ++groups.begin[ColourGroups::keyOf(cell) + 1];
  }
  for (std::size_t key = 1; key < groups.begin.size(); ++key) groups.begin[key] += groups.begin[key - 1];
  if (groups.begin.back() == 0) return;
  groups.next = groups.begin;
  for (std::size_t at = 0; at < cells; ++at) {
    if (!pending_[at]) continue;
    groups.cells[groups.next[ColourGroups::keyOf(look(screen.cells()[at]))]++] = static_cast<std::uint16_t>(at);
  }
  groups.next = groups.begin;

  appendCursorVisibility(out, false);
  // The colours already set serve first, if any cell wants them.
  bool keep = attr_ && (groups.left(*attr_) || groups.left(ColourGroups::kBlanks + backgroundOf(*attr_)));
  std::size_t first = 0;
  while (first < cells && !pending_[first]) ++first;
  while (first < cells) {
    // Each pass draws every cell its colours suit, in reading order, written
    // through where that is shorter than a move; then the first cell left
    // gives the next.
    if (!keep) appendAttribute(out, look(screen.cells()[first]).attr);
    keep = false;
    drawSuited(out, screen, groups);
    while (first < cells && !pending_[first]) ++first;
  }
}

void Renderer::drawSuited(std::string& out, const Screen& screen, ColourGroups& groups) {
  // The glyphs of the very colours and the blanks of their background,
  // merged in reading order; both groups are drawn whole.
  const std::size_t glyphs = *attr_;
  const std::size_t blanks = ColourGroups::kBlanks + backgroundOf(*attr_);
  std::uint16_t* a = &groups.cells[groups.next[glyphs]];
  std::uint16_t* const aEnd = &groups.cells[groups.begin[glyphs + 1]];
  std::uint16_t* b = &groups.cells[groups.next[blanks]];
  std::uint16_t* const bEnd = &groups.cells[groups.begin[blanks + 1]];
  while (a != aEnd || b != bEnd) {
    const std::size_t at = b == bEnd || (a != aEnd && *a < *b) ? *a++ : *b++;
    if (!pending_[at]) continue;
    const int row = rowOf(at);
    const int col = colOf(at);
    if (!writeThrough(out, screen, row, col)) appendMove(out, row, col);
    appendGlyph(out, row, col, look(screen.cells()[at]).glyph);
  }
  groups.next[glyphs] = groups.begin[glyphs + 1];
  groups.next[blanks] = groups.begin[blanks + 1];
}

std::string Renderer::draw(const Screen& screen, bool clearFirst, bool blankOutside, Order order) {
  std::string out;
  // A whole picture takes a few bytes a cell: room for it at once.
  if (clearFirst) out.reserve(4 * kRows * kCols);
  const bool echo = !clearFirst && isEcho(screen);
  if (clearFirst) appendClear(out);
  // Cleared in black, a larger terminal is blanked beyond the model again.
  blankOutside = blankOutside || (clearFirst && profile_.backColorErase);
  // Cleared to the terminal's own background, every cell is drawn.
  const bool drawEvery = clearFirst && !profile_.backColorErase;
  if (order == Order::Colours && !echo) {
    drawColours(out, screen, drawEvery);
  } else if (order != Order::None) {
    drawRows(out, screen, drawEvery, echo);
  }
  frontKnown_ = true;
  // Every cell shown that did not look right is drawn now.
  if (order != Order::None) restyleLeft_ = false;
  drawnRevision_ = screen.revision();
  drawnBlinkShown_ = blinkShown_;
  if (blankOutside) appendBlankOutside(out);
  appendCursor(out, screen);
  return out;
}

int Renderer::cursorColorOn(const Cell& cell, const Screen& screen) {
  const int color = foregroundOf(cell.attr);
  return color != backgroundOf(cell.attr) ? color : foregroundOf(screen.currentAttribute());
}

void Renderer::appendCursorColor(std::string& out, int color) {
  if (cursorColor_ == color) return;
  static constexpr char kHex[] = "0123456789abcdef";
  const Rgb rgb = pcColor(color);
  out += "\x1b]12;#";
  for (const std::uint8_t part : {rgb.r, rgb.g, rgb.b}) {
    out += kHex[part >> 4];
    out += kHex[part & 0x0F];
  }
  out += '\a';
  cursorColor_ = color;
  cursorRecolored_ = true;
}

void Renderer::appendCursorColorReset(std::string& out) {
  if (!cursorRecolored_) return;
  out += "\x1b]112\a";
  cursorRecolored_ = false;
  cursorColor_.reset();
}

void Renderer::appendSoftCursor(std::string& out, const Screen* screen, int row, int col) {
  std::optional<SoftCursor> want;
  if (screen != nullptr) {
    Cell cell = look(screen->at(row, col));
    // A blank shows its foreground only in the underline: the cursor's colour.
    if (isBlank(cell.glyph)) cell.attr = static_cast<std::uint8_t>((cell.attr & 0xF0) | cursorColorOn(cell, *screen));
    want = SoftCursor{row, col, cell};
  }
  if (soft_ && want && soft_->row == row && soft_->col == col) {
    if (soft_->cell == want->cell) return;
    soft_.reset();  // drawn over just below
  }
  appendSoftCursorGone(out);
  if (!want) return;
  appendMove(out, row, col);
  appendAttribute(out, want->cell.attr, "4");
  appendGlyph(out, row, col, want->cell.glyph);
  // The pen without the underline again, as every other drawing takes it.
  out += "\x1b[24m";
  soft_ = want;
}

void Renderer::appendSoftCursorGone(std::string& out) {
  if (!soft_) return;
  const SoftCursor was = *std::exchange(soft_, std::nullopt);
  // Off a terminal made smaller meanwhile, it is gone with its cell.
  if (was.row > std::min(rows_, kRows) || was.col > std::min(cols_, kCols)) return;
  appendMove(out, was.row, was.col);
  appendAttribute(out, was.cell.attr);
  appendGlyph(out, was.row, was.col, was.cell.glyph);
}

void Renderer::appendCursor(std::string& out, const Screen& screen) {
  const int row = cursorTargetRow(screen);
  const int col = screen.visibleCol();
  // Where the look changed since.
  if (profile_.cursor != CursorLook::Recolored) appendCursorColorReset(out);
  if (profile_.cursor == CursorLook::Soft) {
    // The terminal's own stays hidden: the cell shows where the cursor is.
    appendCursorVisibility(out, false);
    appendSoftCursor(out, screen.cursorShown() ? &screen : nullptr, row, col);
    return;
  }
  appendSoftCursorGone(out);
  if (!screen.cursorShown()) {
    appendCursorVisibility(out, false);
    return;
  }
  appendMove(out, row, col);
  // Coloured before it shows, so it never shows in the terminal's colour.
  if (profile_.cursor == CursorLook::Recolored) appendCursorColor(out, cursorColorOn(look(screen.at(row, col)), screen));
  appendCursorVisibility(out, true);
}

std::size_t Renderer::attributeLength(std::optional<std::uint8_t> from, std::uint8_t to) const {
  if (from == to) return 0;
  // ESC [ and m, each parameter, the separators between them.
  std::size_t length = 3;
  std::size_t params = 0;
  const auto param = [&](std::size_t n) {
    length += n;
    ++params;
  };
  const auto color = [&](int pcColor, ColorPlane plane) { param(sgrColorLength(pcColor, plane, profile_.colors)); };
  if (!from) {
    param(1);
    color(foregroundOf(to), ColorPlane::Foreground);
    color(backgroundOf(to), ColorPlane::Background);
    if (blinks(to)) param(1);
  } else {
    if (foregroundOf(to) != foregroundOf(*from)) color(foregroundOf(to), ColorPlane::Foreground);
    if (backgroundOf(to) != backgroundOf(*from)) color(backgroundOf(to), ColorPlane::Background);
    if (blinks(to) != blinks(*from)) param(blinks(to) ? 1 : 2);
  }
  return length + params - 1;
}

bool Renderer::rowsLongerThan(const Screen& screen, bool clearFirst, std::size_t limit) const {
  // What drawRows writes for the cells at the least: each cell it draws, in
  // the colours it sets for each in turn. Moves, glyphs written through, a
  // row's end it may erase instead (counted as nothing, and the colours
  // after it as set already) and what comes before and after the cells
  // only add to it.
  const bool mayErase = profile_.backColorErase && cols_ == kCols;
  const Cell cleared{0x20, kClearAttribute};
  std::optional<std::uint8_t> pen = attr_;
  if (clearFirst) pen = profile_.backColorErase ? std::optional(kClearAttribute) : std::nullopt;
  bool penFree = false;  // after a row's end that may have been erased
  std::size_t length = 0;
  for (int row = 1; row <= shownRows(); ++row) {
    // Where the row's last run of blanks of one background starts.
    int tail = kCols + 1;
    if (mayErase) {
      const Cell last = look(screen.at(row, kCols));
      while (tail > 1 && isBlank(last.glyph)) {
        const Cell cell = look(screen.at(row, tail - 1));
        if (!isBlank(cell.glyph) || backgroundOf(cell.attr) != backgroundOf(last.attr)) break;
        --tail;
      }
    }
    for (int col = 1; col <= kCols; ++col) {
      const Cell cell = look(screen.at(row, col));
      const bool drawn =
          clearFirst ? !profile_.backColorErase || !looksSame(cell, cleared) : !shows(index(row, col), cell);
      if (!drawn) continue;
      if (col >= tail) {
        penFree = true;
        break;
      }
      if (!penFree && pen != cell.attr) length += attributeLength(pen, cell.attr);
      length += glyphLength(cell.glyph, profile_.glyphs);
      if (length > limit) return true;
      pen = cell.attr;
      penFree = false;
    }
  }
  return false;
}

std::string Renderer::drawShorter(const Screen& screen, bool clearFirst, bool blankOutside) {
  // The echo of a key is one glyph: no other order to try. Where no cell
  // differs, neither order has one to draw.
  if (!clearFirst && isEcho(screen)) return draw(screen, false, blankOutside, Order::Rows);
  if (!clearFirst && !anyCellDiffers(screen)) return draw(screen, false, blankOutside, Order::None);
  if (!clearFirst && !blankOutside) {
    if (auto erased = eraseAtCursor(screen)) return *erased;
  }
  // Pictures follow each other alike: the order that won last is drawn
  // first. Colour by colour first, reading order need not be drawn where
  // it cannot be as short, as with many colour changes.
  Renderer byColour = *this;
  std::optional<std::string> rows;
  std::string colours;
  if (coloursWonLast_) {
    colours = byColour.draw(screen, clearFirst, blankOutside, Order::Colours);
    if (!rowsLongerThan(screen, clearFirst, colours.size())) rows = draw(screen, clearFirst, blankOutside, Order::Rows);
  } else {
    rows = draw(screen, clearFirst, blankOutside, Order::Rows);
    colours = byColour.draw(screen, clearFirst, blankOutside, Order::Colours);
  }
  if (rows && colours.size() >= rows->size()) {
    coloursWonLast_ = false;
    return *std::move(rows);
  }
  *this = byColour;
  coloursWonLast_ = true;
  return colours;
}

std::optional<std::size_t> Renderer::loneDifference(const Screen& screen) const {
  const std::size_t cells = index(shownRows(), kCols) + 1;
  std::optional<std::size_t> found;
  for (std::size_t at = 0; at < cells; ++at) {
    if (shows(at, look(screen.cells()[at]))) continue;
    if (found) return std::nullopt;
    found = at;
  }
  return found;
}

std::optional<std::string> Renderer::eraseAtCursor(const Screen& screen) {
  // Where the user sees the cursor: the terminal's own, or the soft one's cell.
  const bool soft = profile_.cursor == CursorLook::Soft;
  if (!cursorKnown_ || !screen.cursorShown() || !attr_ || restyleLeft_) return std::nullopt;
  if (soft ? !soft_ || soft_->row != cursorRow_ : cursorShown_ != true) return std::nullopt;
  const int row = cursorRow_;
  const int col = (soft ? soft_->col : cursorCol_) - 1;
  if (col < 1 || cursorTargetRow(screen) != row || screen.visibleCol() != col) return std::nullopt;
  const std::optional<std::size_t> changed = loneDifference(screen);
  if (changed != index(row, col)) return std::nullopt;
  const Cell blank = look(screen.at(row, col));
  if (!isBlank(blank.glyph)) return std::nullopt;
  std::string out;
  // A step back of a column or three is as many BS bytes, shorter than
  // any sequence; the terminal draws nothing for them.
  backspaceSteps_ = true;
  if (!soft) {
    // The pen's colours do for a blank of its background; the soft cursor
    // draws its own cell anew below.
    if (backgroundOf(*attr_) != backgroundOf(blank.attr)) {
      backspaceSteps_ = false;
      return std::nullopt;
    }
    appendMove(out, row, col);
    appendGlyph(out, row, col, 0x20);
  }
  drawnRevision_ = screen.revision();
  drawnBlinkShown_ = blinkShown_;
  appendCursor(out, screen);
  backspaceSteps_ = false;
  return out;
}

std::string Renderer::update(const Screen& screen) {
  if (tooSmall()) {
    std::string out;
    if (!noticeShown_) {
      // Keys keep working meanwhile; the picture returns with a larger window.
      out += "\x1b[0m\x1b[H\x1b[2J";
      const std::vector<std::string> lines = smallNotice(rows_, cols_);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) appendMoveSequence(out, static_cast<int>(i) + 1, 1);
        out += lines[i];
      }
      cursorShown_.reset();
      appendCursorVisibility(out, false);
      soft_.reset();
      frontKnown_ = false;
      attr_.reset();
      cursorKnown_ = false;
      noticeShown_ = true;
    }
    showsBlinking_ = false;
    return out;
  }
  showsBlinking_ = blinkingGlyphShown(screen);
  const bool cleared = screen.clearCount() != clearCount_;
  clearCount_ = screen.clearCount();
  if (!frontKnown_) return drawShorter(screen, true, false);
  if (!cleared) return drawShorter(screen, false, false);
  return drawAfterClear(screen);
}

std::string Renderer::drawAfterClear(const Screen& screen) {
  // What the terminal shows may serve for much of the new picture, and the
  // terminal beyond the model is blanked too. Clearing the terminal and
  // drawing every cell is taken where that is shorter.
  Renderer anew = *this;
  std::string whole = anew.drawShorter(screen, true, false);
  std::string diff = drawShorter(screen, false, true);
  if (whole.size() < diff.size()) {
    *this = anew;
    return whole;
  }
  return diff;
}

std::string Renderer::leave(const Screen* screen) {
  // The soft cursor's cell drawn plain, so no underline stays behind.
  std::string out;
  appendSoftCursorGone(out);
  out += "\x1b[0m";
  if (screen != nullptr) {
    cursorKnown_ = false;
    const int rows = tooSmall() ? rows_ : shownRows();
    appendMove(out, std::clamp(screen->row(), 1, std::max(rows, 1)),
               std::clamp(screen->visibleCol(), 1, std::max(cols_, 1)));
  }
  appendCursorColorReset(out);
  out += "\x1b[?25h\x1b[?7h";
  invalidate();
  return out;
}
