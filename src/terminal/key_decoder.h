#pragma once
// Bytes from a terminal turned into the PC keyboard's key values: control
// bytes, escape sequences of cursor and function keys (with their modifiers),
// and typed characters as CP437 bytes. Pure: the terminal feeds what it reads
// with the time it arrived, and says what time it is when it looks again.

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "console/input_event.h"
#include "console/key.h"

// How the terminal sends typed characters: UTF-8, or CP437 bytes as they are.
enum class InputCharset { Utf8, Cp437 };

namespace keys {
// Extended keys the console does not name; their PC scan codes.
inline constexpr Key ShiftTab = Key::extended(15);
inline constexpr Key CtrlAt = Key::extended(3);  // Ctrl+@ (the terminal's NUL byte)
// An escape sequence the decoder does not know, taken whole as one extended
// key. No PC key has this scan code.
inline constexpr Key Unknown = Key::extended(0xFF);
}  // namespace keys

// The first two numbers of a control sequence's parameters, "1;5" (a missing
// one is -1; a colon sub-parameter is dropped; each at most 9999).
std::array<int, 2> csiParameters(std::string_view params);

class KeyDecoder {
 public:
  // A lone Esc is a key once this long has passed without a further byte.
  // Long enough for a sequence split across reads (a slow link), short
  // enough that Esc feels immediate.
  static constexpr int kEscDelayMs = 40;

  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kEscDelay{kEscDelayMs};
  // The rest of a typed character, or of a terminal's reply, once its first
  // byte has come: a slow link (a mobile network) parts them by more than
  // the Esc delay, and nothing but an Esc is decided by that delay.
  static constexpr std::chrono::seconds kRestDelay{1};

  explicit KeyDecoder(InputCharset charset = InputCharset::Utf8) : charset_(charset) {}

  // Decodes what can be decoded of bytes that arrived at `at`; an
  // unfinished sequence waits for more.
  void feed(std::string_view bytes, TimePoint at, std::vector<InputEvent>& out);
  // Once its delay has passed since the first byte that waits, what waits
  // is decoded as it stands (a lone Esc is Esc, a cut sequence one unknown
  // key, after the Esc delay; a cut character "?", after the rest delay).
  // Later bytes do not restart the delay, so a slow trickle cannot hold a
  // key back for long.
  void advance(TimePoint now, std::vector<InputEvent>& out);
  // Whether an unfinished sequence waits, and when it will be decided.
  bool pending() const { return !buffer_.empty(); }
  TimePoint decidedAt() const { return heldSince_ + (buffer_.starts_with('\x1b') ? kEscDelay : kRestDelay); }

 private:
  // Returns how many bytes it took.
  std::size_t decode(bool atEnd, std::vector<InputEvent>& out);

  InputCharset charset_;
  std::string buffer_;
  TimePoint heldSince_{};  // when the first byte of buffer_ arrived
};
