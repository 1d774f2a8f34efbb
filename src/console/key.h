#pragma once
// A key as the keyboard delivers it: a character code, and a PC scan code for
// keys that have one.

#include <cstdint>
#include <deque>
#include <string>

struct Key {
  std::uint8_t code = 0;  // character code; 0 (or 0xE0 with a scan code) for an extended key
  std::uint8_t scan = 0;  // PC scan code, 0 when the key comes without one

  static constexpr Key character(std::uint8_t c) { return Key{c, 0}; }
  static constexpr Key extended(std::uint8_t scanCode) { return Key{0, scanCode}; }

  // The separate cursor block sends 0xE0 where the keypad sends 0: both are
  // the same extended key.
  bool isExtended() const { return scan != 0 && (code == 0 || code == 0xE0); }
  // The key value: one byte, or NUL and the scan code.
  std::string value() const {
    if (isExtended()) return std::string{'\0', static_cast<char>(scan)};
    return std::string(1, static_cast<char>(code));
  }
  friend bool operator==(const Key&, const Key&) = default;
};

namespace keys {
inline constexpr Key Enter = Key::character(13);
inline constexpr Key Esc = Key::character(27);
inline constexpr Key Backspace = Key::character(8);
inline constexpr Key Tab = Key::character(9);
inline constexpr Key Up = Key::extended(72);
inline constexpr Key Left = Key::extended(75);
inline constexpr Key Right = Key::extended(77);
inline constexpr Key Down = Key::extended(80);
inline constexpr Key Home = Key::extended(71);
inline constexpr Key End = Key::extended(79);
inline constexpr Key PageUp = Key::extended(73);
inline constexpr Key PageDown = Key::extended(81);
inline constexpr Key Insert = Key::extended(82);
inline constexpr Key Delete = Key::extended(83);
inline constexpr Key F1 = Key::extended(59);
}  // namespace keys

// The type-ahead queue and the break flag: filled by the terminal, emptied by
// the console. Unbounded, so a pasted answer is never cut.
struct Keyboard {
  std::deque<Key> queue;
  bool breakRequested = false;
};
