#pragma once
// A text of CP437 bytes, at most one screen row long, held by value so that
// tables of them are constants. A string literal is converted from UTF-8
// while compiling: a character CP437 cannot show or a text too long is a
// compile error, and drawing copies bytes.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "console/cp437.h"

// Not constant expressions: a conversion that reaches one fails to compile,
// and the compiler's message names the reason.
inline void textIsNotValidUtf8() {}
inline void textHasAGlyphOutsideCp437() {}
inline void textIsLongerThanARow() {}
inline void textIsNotOneGlyph() {}

// Printable ASCII: the same bytes in UTF-8 and in CP437, one byte a cell.
constexpr bool plainAscii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

class Cp437Text {
 public:
  static constexpr std::size_t kCapacity = 80;

  constexpr Cp437Text() = default;

  // From a UTF-8 literal, at compile time.
  template <std::size_t N>
  consteval Cp437Text(const char (&utf8)[N]) {  // NOLINT: converting on purpose
    const cp437::Fault fault = cp437::convertUtf8(std::string_view(utf8, N - 1), [this](char byte) {
      if (size_ == kCapacity) textIsLongerThanARow();
      bytes_[size_++] = byte;
    });
    if (fault == cp437::Fault::NotInCp437) textHasAGlyphOutsideCp437();
    if (fault != cp437::Fault::None) textIsNotValidUtf8();
  }

  // From bytes that are CP437 already, such as parts of converted texts.
  static constexpr Cp437Text fromBytes(std::string_view bytes) {
    if (bytes.size() > kCapacity) throw std::length_error("a CP437 text longer than a screen row");
    Cp437Text text;
    for (char byte : bytes) text.bytes_[text.size_++] = byte;
    return text;
  }

  // The CP437 byte of a literal that holds one glyph.
  template <std::size_t N>
  static consteval char glyph(const char (&utf8)[N]) {
    const Cp437Text text(utf8);
    if (text.size() != 1) textIsNotOneGlyph();
    return text.bytes_[0];
  }

  constexpr std::string_view view() const { return {bytes_.data(), size_}; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};
