#include "reference_run.h"

#include "console/console.h"
#include "console/cp437.h"
#include "console/output_file.h"
#include "console/run.h"
#include "console/terminal.h"
#include "navigation/program_flow.h"
#include "support/vt_screen.h"

namespace steps {
Step enter() { return {keys::Enter, "\r"}; }
Step esc() { return {keys::Esc, "\x1b"}; }
Step right() { return {keys::Right, "\x1b[C"}; }
Step down() { return {keys::Down, "\x1b[B"}; }
Step backspace() { return {keys::Backspace, "\x7f"}; }
Step typed(char c) { return {Key::character(static_cast<std::uint8_t>(c)), std::string(1, c)}; }
std::vector<Step> typed(const std::string& text) {
  std::vector<Step> out;
  for (char c : text) out.push_back(typed(c));
  return out;
}
}  // namespace steps

namespace {

// One key per wait, the screen noted at each.
class StepTerminal : public Terminal {
 public:
  StepTerminal(const std::vector<Step>& script, Reference& reference) : script_(script), reference_(reference) {}

  void present(const Screen& screen) override { shown_ = screen; }
  void readInput(Keyboard& keyboard, Wait wait) override {
    // A poll or a queue with keys left takes no step, so frames and script stay index for index.
    if (wait == Wait::None || !keyboard.queue.empty()) return;
    // This has to leave the run, as script_[next_] below would be past the end.
    if (next_ == script_.size()) endRunWithStatus(-1, EndCause::Finished);
    reference_.frames.push_back(shown_);
    keyboard.queue.push_back(script_[next_++].key);
  }
  void checkBreak(Keyboard&) override {}
  void restore(const Screen& screen) override { reference_.last = screen; }

 private:
  // Held by reference: script and result must outlive the terminal.
  const std::vector<Step>& script_;
  Reference& reference_;
  Screen shown_;
  std::size_t next_ = 0;
};

}  // namespace

Reference referenceRun(const std::vector<Step>& script, const std::string& directory) {
  Reference reference;
  StepTerminal terminal(script, reference);
  Console console(terminal);
  OutputFile file(directory);
  reference.exitStatus = runToEnd(console, file, [&] { ProgramFlow::run(console, file); });
  return reference;
}

std::size_t changedGlyphBytes(const Screen& before, const Screen& after, bool visibly) {
  std::size_t bytes = 0;
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const Cell& a = before.at(row, col);
      const Cell& b = after.at(row, col);
      if (visibly ? visibleCell(a) != visibleCell(b) : a != b) {
        // Only the new glyph counts, even for a colour change: a letter adds 1 byte, a
        // line-drawing glyph 3.
        bytes += cp437::toUtf8(after.at(row, col).glyph).size();
      }
    }
  }
  return bytes;
}

bool sameFrame(const Screen& a, const Screen& b) {
  if (a.cells() != b.cells() || a.cursorShown() != b.cursorShown()) return false;
  // A hidden cursor may sit anywhere without making the frames differ.
  return !a.cursorShown() || (a.row() == b.row() && a.visibleCol() == b.visibleCol());
}
