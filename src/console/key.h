#pragma once
// A key as the keyboard delivers it (a character code, and a PC scan code for
// keys that have one), compared and read as its key value: one byte, or NUL
// and the scan code for an extended key.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

struct Key {
  std::uint8_t code = 0;  // character code; 0 (or 0xE0 with a scan code) for an extended key
  std::uint8_t scan = 0;  // PC scan code, 0 when the key comes without one

  static constexpr Key character(std::uint8_t c) { return Key{c, 0}; }
  static constexpr Key extended(std::uint8_t scanCode) { return Key{0, scanCode}; }

  // The separate cursor block sends 0xE0 where the keypad sends 0: both are
  // the same extended key.
  constexpr bool isExtended() const { return scan != 0 && (code == 0 || code == 0xE0); }
  // The scan code of an extended key; 0 for a character.
  constexpr std::uint8_t scanCode() const { return isExtended() ? scan : 0; }
  // The value's first byte, all a line or a counted read keeps of a key.
  constexpr char byte() const { return isExtended() ? '\0' : static_cast<char>(code); }
  std::string value() const {
    if (isExtended()) return std::string{'\0', static_cast<char>(scan)};
    return std::string(1, byte());
  }

  // Keys with the same value are the same key.
  friend constexpr bool operator==(Key a, Key b) { return a.byte() == b.byte() && a.scanCode() == b.scanCode(); }
  // A key value as read from the console, against a key.
  friend constexpr bool operator==(std::string_view value, Key key) {
    if (key.isExtended()) return value.size() == 2 && value[0] == '\0' && value[1] == static_cast<char>(key.scan);
    return value.size() == 1 && value[0] == key.byte();
  }
};

namespace keys {
inline constexpr Key Enter = Key::character(13);
inline constexpr Key Esc = Key::character(27);
inline constexpr Key Backspace = Key::character(8);
inline constexpr Key Up = Key::extended(72);
inline constexpr Key Left = Key::extended(75);
inline constexpr Key Right = Key::extended(77);
inline constexpr Key Down = Key::extended(80);
}  // namespace keys

// The type-ahead queue and the break flag: filled by the terminal, emptied by
// the console. Unbounded, so a pasted answer is never cut.
struct Keyboard {
  std::deque<Key> queue;
  bool breakRequested = false;
};
