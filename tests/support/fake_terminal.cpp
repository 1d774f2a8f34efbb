/*
 * Plays a prepared script to a program running in the same process, so that a whole run needs no
 * real terminal and no real time. The builder methods fill a store of input already typed and a
 * queue of batches; readInput hands out the store first and then takes batches from the queue
 * while the program blocks. Raw bytes pass through the key decoder, whose delays are met by moving
 * the fake clock. runInProcess ties these to a console and an output file, and the free functions
 * below it read the resulting screen.
 */
#include "support/fake_terminal.h"

#include "console/cp437.h"
#include "console/run.h"

FakeTerminal& FakeTerminal::typeAhead(const std::vector<Key>& keys) {
  immediate_.insert(immediate_.end(), keys.begin(), keys.end());
  return *this;
}

FakeTerminal& FakeTerminal::breakNow() {
  immediateBreak_ = true;
  return *this;
}

FakeTerminal& FakeTerminal::then(const std::vector<Key>& keys) {
  script_.push_back(Batch{keys, false, {}});
  return *this;
}

FakeTerminal& FakeTerminal::thenBreak(const std::vector<Key>& keys) {
  script_.push_back(Batch{keys, true, {}});
  return *this;
}

FakeTerminal& FakeTerminal::thenBytes(std::string_view bytes) {
  script_.push_back(Batch{{}, false, std::string(bytes)});
  return *this;
}

void FakeTerminal::deliverDecoded(Keyboard& keyboard) {
  // No job control in-process: Ctrl+Z is a key, as on a connection.
  for (const InputEvent& event : intake_.take()) deliverEvent(event, keyboard, false);
}

// Sleeping is a jump of the clock to `until`; a time already past leaves the clock where it is,
// since it must not run backwards. The decoder then settles its held bytes, and whatever keys
// result are queued.
void FakeTerminal::waitOutHeldBytes(Keyboard& keyboard, std::optional<Clock::TimePoint> until) {
  if (!until) return;
  if (*until > clock.now()) clock.advance(*until - clock.now());
  intake_.settle();
  deliverDecoded(keyboard);
}

void FakeTerminal::present(const Screen& screen) {
  ++presents;
  if (recordFrames) frames.push_back(screen);
}

void FakeTerminal::readInput(Keyboard& keyboard, Wait wait) {
  auto takeImmediate = [&] {
    keyboard.queue.insert(keyboard.queue.end(), immediate_.begin(), immediate_.end());
    immediate_.clear();
    if (immediateBreak_) keyboard.breakRequested = true;
    immediateBreak_ = false;
  };
  takeImmediate();
  // A byte that has arrived is a key waiting, as the real terminal has it.
  if (keyboard.queue.empty()) waitOutHeldBytes(keyboard, intake_.heldUntil());
  if (wait == Wait::None || !keyboard.queue.empty()) return;
  // A pending break ends only this kind of wait. Under a plain wait for a key it stays flagged
  // while batches go on being taken.
  if (wait == Wait::ForKeyOrBreak && keyboard.breakRequested) return;
  ++blockingReads;
  for (;;) {
    // Asleep, and no more bytes come before the script's next batch.
    waitOutHeldBytes(keyboard, intake_.wakeAt());
    if (!keyboard.queue.empty()) return;
    // The run has to end here, because front() on an empty script is undefined.
    if (script_.empty()) endRunWithStatus(kScriptExhausted, EndCause::Finished);
    const Batch batch = script_.front();
    script_.pop_front();
    keyboard.queue.insert(keyboard.queue.end(), batch.keys.begin(), batch.keys.end());
    if (batch.breakKey) keyboard.breakRequested = true;
    // Bytes that form only part of a key leave the queue empty, so the loop goes round and waits
    // out their delay before it takes another batch.
    intake_.received(batch.bytes);
    deliverDecoded(keyboard);
    if (!keyboard.queue.empty()) return;
    if (wait == Wait::ForKeyOrBreak && keyboard.breakRequested) return;
  }
}

void FakeTerminal::checkBreak(Keyboard& keyboard) {
  if (immediateBreak_) keyboard.breakRequested = true;
  immediateBreak_ = false;
}

void FakeTerminal::restore(const Screen& screen) {
  present(screen);
  restored = true;
}

std::vector<Key> typed(std::string_view bytes) {
  std::vector<Key> keys;
  // Where char is signed, the cast keeps high bytes positive: 0xDB becomes 219, not -37.
  for (char c : bytes) keys.push_back(Key::character(static_cast<std::uint8_t>(c)));
  return keys;
}

std::vector<Key> typedUtf8(std::string_view utf8) { return typed(cp437::fromUtf8(utf8)); }

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

RunResult runInProcess(FakeTerminal& terminal, const std::function<void(Console&, OutputFile&)>& body,
                       const std::string& directory) {
  Console console(terminal);
  OutputFile file(directory);
  RunResult result;
  result.exitStatus = runToEnd(console, file, [&] { body(console, file); });
  result.screen = console.screen();
  return result;
}

std::string cellText(const Screen& screen, int row, int col, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(screen.at(row, col + i).glyph);
  return text;
}

std::string cellTextUtf8(const Screen& screen, int row, int col, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += cp437::toUtf8(screen.at(row, col + i).glyph);
  return text;
}

// Attributes 7, 7, 15 give -1. The first cell is read even for a length of 0.
int commonAttribute(const Screen& screen, int row, int col, int length) {
  const int first = screen.at(row, col).attr;
  for (int i = 1; i < length; ++i) {
    if (screen.at(row, col + i).attr != first) return -1;
  }
  return first;
}
