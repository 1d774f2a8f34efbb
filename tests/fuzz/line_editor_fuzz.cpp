// The line editor on the cell model, on arbitrary keys. The first bytes
// place the cursor and say whether the program's cursor is shown; the rest
// are keys in batches (as the terminal delivers them while the editor
// waits), perhaps with a break. Checked: the cursor stays on the screen in
// every update and is shown while an answer is typed, the line returned is
// what a simple model of the editor makes of the keys, a break ends the run
// where the model says, and where the line never scrolled the screen its
// cells hold the line and blanks where bytes were taken back.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "support/run_oracle.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "line editor: %s\n", what);
  std::abort();
}

struct Batch {
  std::vector<Key> keys;
  bool breakKey = false;
};

// Keys as the input spells them: 0xFD ends a batch, 0xFC ends one with a
// break, 0xFB is Left, 0xFA the cursor block's Left (0xE0 75), 0xFE and a
// byte an extended key with that scan code, 0xFF and a byte that character;
// any other byte is the character itself.
std::vector<Batch> batchesOf(const std::uint8_t* data, std::size_t size) {
  std::vector<Batch> batches(1);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b == 0xFD || b == 0xFC) {
      batches.back().breakKey = b == 0xFC;
      batches.emplace_back();
    } else if (b == 0xFB) {
      batches.back().keys.push_back(keys::Left);
    } else if (b == 0xFA) {
      batches.back().keys.push_back(Key{0xE0, 75});
    } else if ((b == 0xFE || b == 0xFF) && i + 1 < size) {
      const std::uint8_t value = data[++i];
      batches.back().keys.push_back(b == 0xFE ? Key::extended(value) : Key::character(value));
    } else {
      batches.back().keys.push_back(Key::character(b));
    }
  }
  // The line always ends: Enter after the last key.
  batches.back().keys.push_back(keys::Enter);
  return batches;
}

// Delivers one batch each time the editor waits; the cursor checked in
// every update.
class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(std::deque<Batch> script) : script_(std::move(script)) {}

  void present(const Screen& screen) override {
    if (screen.row() < 1 || screen.row() > kRows || screen.col() < 1 || screen.col() > kCols ||
        screen.visibleCol() < 1 || screen.visibleCol() > kCols) {
      fail("cursor off the screen");
    }
    if (editing && !screen.cursorShown()) fail("cursor hidden while an answer is typed");
  }
  void readInput(Keyboard& keyboard, Wait wait) override {
    if (wait == Wait::None || !keyboard.queue.empty()) return;
    while (!script_.empty()) {
      const Batch batch = script_.front();
      script_.pop_front();
      keyboard.queue.insert(keyboard.queue.end(), batch.keys.begin(), batch.keys.end());
      if (batch.breakKey) keyboard.breakRequested = true;
      if (!keyboard.queue.empty() || (wait == Wait::ForKeyOrBreak && keyboard.breakRequested)) return;
    }
    fail("the editor waited past its Enter");
  }
  void checkBreak(Keyboard&) override {}
  void restore(const Screen&) override {}

  bool editing = false;

 private:
  std::deque<Batch> script_;
};

struct Expected {
  bool broken = false;
  EditorModel editor;
};

// The model: keys taken one by one until Enter; a break is acted on before
// the keys that came with it, once the editor has used up what it had.
Expected expectedOf(const std::vector<Batch>& batches) {
  Expected expected;
  std::deque<Key> queue;
  std::size_t next = 0;
  for (;;) {
    if (queue.empty()) {
      const Batch& batch = batches.at(next++);
      queue.insert(queue.end(), batch.keys.begin(), batch.keys.end());
      if (batch.breakKey) {
        expected.broken = true;
        return expected;
      }
      continue;
    }
    const Key key = queue.front();
    queue.pop_front();
    if (!expected.editor.apply(key)) return expected;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int startRow = 1 + data[0] % kRows;
  const int startCol = 1 + data[1] % kCols;
  const bool cursorVisible = (data[2] & 1) != 0;
  const std::uint8_t attr = data[2];
  const std::vector<Batch> batches = batchesOf(data + 3, size - 3);
  const Expected expected = expectedOf(batches);

  ScriptedTerminal terminal({batches.begin(), batches.end()});
  Console console(terminal);
  console.screen().setAttribute(attr);
  console.moveTo(startRow, startCol);
  console.setCursorVisible(cursorVisible);
  const Screen before = console.screen();

  std::string line;
  bool broken = false;
  terminal.editing = true;
  try {
    line = console.editLine();
  } catch (const RunEnd& end) {
    if (end.exitStatus != 0) fail("a break ended the run with a status");
    broken = true;
  }
  terminal.editing = false;
  if (broken != expected.broken) fail(broken ? "a break where none was due" : "no break where one was due");
  if (broken) return 0;
  if (line != expected.editor.line) fail("the line differs from the keys");
  if (skipLeadingBlanks(line) != expected.editor.answer()) fail("the answer's leading blanks");

  const Screen& screen = console.screen();
  if (screen.cursorShown() != cursorVisible) fail("the cursor's visibility changed");
  // Where the longest the line got still fits below the start, nothing
  // scrolled while typing: the line stands at the start, the cells taken
  // back are blanks in the same attribute, everything else is as it was;
  // Enter then goes to the start of the row below, scrolling once from the
  // bottom row.
  const int start = (startRow - 1) * kCols + (startCol - 1);
  const int longest = static_cast<int>(expected.editor.longest);
  if (start + longest < kRows * kCols) {
    std::array<Cell, kRows* kCols> want = before.cells();
    for (int offset = 0; offset < longest; ++offset) {
      const auto glyph =
          offset < static_cast<int>(line.size()) ? static_cast<std::uint8_t>(line[offset]) : std::uint8_t{' '};
      want[static_cast<std::size_t>(start + offset)] = Cell{glyph, attr};
    }
    const int endRow = (start + static_cast<int>(line.size())) / kCols + 1;
    if (endRow == kRows) {
      std::copy(want.begin() + kCols, want.end(), want.begin());
      std::fill(want.end() - kCols, want.end(), Cell{' ', attr});
    }
    if (screen.cells() != want) fail("the screen differs from the line typed");
    if (screen.row() != std::min(endRow + 1, kRows) || screen.col() != 1) fail("the cursor after Enter");
  }
  return 0;
}
