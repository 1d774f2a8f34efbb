#pragma once
// A scripted terminal for whole runs in-process: keys arrive in batches, one
// batch each time the program blocks for a key, and every update the program
// brings to the display is kept as a frame. A batch may also be bytes as one
// read delivers them, decoded as the real terminal decodes them, by a clock
// that moves only when the program waits.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/output_file.h"
#include "console/terminal.h"
#include "terminal/clock.h"
#include "terminal/key_intake.h"

// The exit status of a run that blocked for a key after the script ran out.
inline constexpr int kScriptExhausted = 99;

// Time that passes only when told to.
class FakeClock final : public Clock {
 public:
  TimePoint now() const override { return now_; }
  void advance(std::chrono::nanoseconds by) { now_ += by; }

 private:
  TimePoint now_{};
};

class FakeTerminal : public Terminal {
 public:
  struct Batch {
    std::vector<Key> keys;
    bool breakKey = false;  // the break arrives after the batch's keys
    std::string bytes;      // keyboard bytes arriving after the keys, in one read
  };

  // Keys already typed when the program first looks: taken by any read.
  FakeTerminal& typeAhead(const std::vector<Key>& keys);
  // A break already pressed when the program next looks.
  FakeTerminal& breakNow();
  // Keys that arrive together the next time the program blocks for a key.
  FakeTerminal& then(const std::vector<Key>& keys);
  // The next time the program blocks, the break key (after `keys`).
  FakeTerminal& thenBreak(const std::vector<Key>& keys = {});
  // Keyboard bytes that one read delivers the next time the program blocks.
  FakeTerminal& thenBytes(std::string_view bytes);

  void present(const Screen& screen) override;
  void readInput(Keyboard& keyboard, Wait wait) override;
  void checkBreak(Keyboard& keyboard) override;
  void restore(const Screen& screen) override;

  bool recordFrames = true;
  std::vector<Screen> frames;  // every update, in order
  int presents = 0;
  int blockingReads = 0;       // how often the program slept for a key
  bool restored = false;
  bool scriptDone() const { return script_.empty() && immediate_.empty(); }
  FakeClock clock;

 private:
  void deliverDecoded(Keyboard& keyboard);
  // No bytes come while the program waits here until `until` (none: it does
  // not wait), so what the decoder holds is decided when its delay is over.
  void waitOutHeldBytes(Keyboard& keyboard, std::optional<Clock::TimePoint> until);

  KeyIntake intake_{InputCharset::Utf8, clock};
  std::deque<Key> immediate_;
  bool immediateBreak_ = false;
  std::deque<Batch> script_;
};

// One key per byte: the bytes as typed characters.
std::vector<Key> typed(std::string_view bytes);
// typed() of the CP437 bytes of a UTF-8 text.
std::vector<Key> typedUtf8(std::string_view utf8);
// Concatenation, so scripts read as one line.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b);

struct RunResult {
  int exitStatus = -1;
  Screen screen;  // the model at the end of the run
};

// Runs `body` as a whole program against `terminal`, ending as main does.
RunResult runInProcess(FakeTerminal& terminal, const std::function<void(Console&, OutputFile&)>& body,
                       const std::string& directory = ".");

// The glyph bytes of `length` cells from (row, col), and their attributes.
std::string cellText(const Screen& screen, int row, int col, int length);
std::string cellTextUtf8(const Screen& screen, int row, int col, int length);
// The attribute of every cell from (row, col) for `length` cells, or -1 if
// they differ.
int commonAttribute(const Screen& screen, int row, int col, int length);
