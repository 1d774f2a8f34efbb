/*
 * Couples the cell model to the terminal: output changes the model, and keys pass from the
 * terminal through the queue to the readers. A key read first collects what has arrived, then acts
 * on a pending break before it takes a key, so a break wins over type-ahead. The line editor is
 * built on the same blocking read and keeps its string and the echoed cells in step.
 */
#include "console/console.h"

Console::Console(Terminal& terminal) : terminal_(terminal) {}

void Console::write(std::string_view text) {
  terminal_.checkBreak(keyboard_);
  actOnBreak();
  screen_.write(text);
}

void Console::writeLine(std::string_view text) {
  write(text);
  screen_.newLine();
}

void Console::present() { terminal_.present(screen_); }

void Console::actOnBreak() {
  if (!keyboard_.breakRequested) return;
  // Flag and queue are emptied first, so console calls made after this point do not meet the same
  // break again.
  keyboard_.breakRequested = false;
  keyboard_.queue.clear();
  endRunByBreak();
}

void Console::takeArrivedKeys() {
  terminal_.readInput(keyboard_, Wait::None);
  // Drawn only once the queue runs empty: a paste or a burst of queued keys
  // goes out as one update, and a key that arrives once this frame shows is
  // still queued for the next read.
  if (keyboard_.queue.empty()) present();
}

std::string Console::pollKey() {
  takeArrivedKeys();
  // With no key queued, a break stays pending: the empty return comes before it is acted on.
  if (keyboard_.queue.empty()) return {};
  actOnBreak();
  const Key key = keyboard_.queue.front();
  keyboard_.queue.pop_front();
  return key.value();
}

Key Console::waitForKey() {
  takeArrivedKeys();
  for (;;) {
    // Checked on every pass, as a break can end the wait with the queue still empty.
    actOnBreak();
    if (!keyboard_.queue.empty()) break;
    terminal_.readInput(keyboard_, Wait::ForKeyOrBreak);
  }
  const Key key = keyboard_.queue.front();
  keyboard_.queue.pop_front();
  return key;
}

void Console::idleUntilKey() {
  takeArrivedKeys();
  while (keyboard_.queue.empty()) terminal_.readInput(keyboard_, Wait::ForKey);
}

std::string Console::waitKeys(int n, const SourcePlace& place) {
  if (n < 0) raiseFailure(Failure::ArgumentOutOfRange, place);
  std::string keys;
  for (int i = 0; i < n; ++i) {
    const Key key = waitForKey();
    // An extended key counts as one of the n and adds a single NUL; its scan code is dropped.
    keys += key.byte();
  }
  return keys;
}

// The line must not be empty, since pop_back on an empty string is undefined.
void Console::eraseOne(std::string& line) {
  line.pop_back();
  screen_.stepBack();
  screen_.put(" ");
  screen_.stepBack();
}

std::string Console::editLine(std::string_view initial) {
  const bool showForEditing = !screen_.cursorVisible();
  if (showForEditing) screen_.setEditorCursor(true);
  std::string line;
  for (const char byte : initial.substr(0, kLineCapacity)) {
    line += byte;
    screen_.echo(static_cast<std::uint8_t>(byte));
  }
  for (;;) {
    const Key key = waitForKey();
    if (key == keys::Backspace || key == keys::Left) {
      if (!line.empty()) eraseOne(line);
    } else if (key == keys::Esc) {
      while (!line.empty()) eraseOne(line);
    } else if (key == keys::Enter) {
      break;
    } else if (line.size() < kLineCapacity) {
      // Extended keys other than Left, such as Up, also land here and add a NUL byte.
      line += key.byte();
      screen_.echo(static_cast<std::uint8_t>(key.byte()));
    }
  }
  if (showForEditing) screen_.setEditorCursor(false);
  screen_.newLine();
  return line;
}

std::string Console::readAnswer(std::string_view initial) { return skipLeadingBlanks(editLine(initial)); }

std::string skipLeadingBlanks(std::string_view line) {
  const auto start = line.find_first_not_of(" \t\n");
  // A line of blanks alone gives npos, which substr would answer with an exception.
  return start == std::string_view::npos ? std::string{} : std::string(line.substr(start));
}
