#include "terminal/key_decoder.h"

#include <array>
#include <cstdint>

#include "console/cp437.h"

namespace {

// clang-format off
// The keys that arrive as escape sequences.
enum class Named {
  Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete, Center,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// The PC's scan codes for each key alone and with Shift, Ctrl or Alt held.
// The cursor block gives the same codes with and without Shift.
struct ScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<ScanCodes, 23> kScanCodes = {{
    {72, 72, 141, 152},   // Up
    {80, 80, 145, 160},   // Down
    {75, 75, 115, 155},   // Left
    {77, 77, 116, 157},   // Right
    {71, 71, 119, 151},   // Home
    {79, 79, 117, 159},   // End
    {73, 73, 132, 153},   // PageUp
    {81, 81, 118, 161},   // PageDown
    {82, 82, 146, 162},   // Insert
    {83, 83, 147, 163},   // Delete
    {76, 76, 143, 76},    // Center (keypad 5)
    {59, 84, 94, 104},    // F1
    {60, 85, 95, 105},    // F2
    {61, 86, 96, 106},    // F3
    {62, 87, 97, 107},    // F4
    {63, 88, 98, 108},    // F5
    {64, 89, 99, 109},    // F6
    {65, 90, 100, 110},   // F7
    {66, 91, 101, 111},   // F8
    {67, 92, 102, 112},   // F9
    {68, 93, 103, 113},   // F10
    {133, 135, 137, 139}, // F11
    {134, 136, 138, 140}, // F12
}};
// clang-format on

// The terminal's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8.
// A PC knows one modifier per key; Alt (or Meta) wins over Ctrl over Shift.
Key namedKey(Named name, int modifier) {
  const ScanCodes& codes = kScanCodes[static_cast<std::size_t>(name)];
  const int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & (2 | 8)) return Key::extended(codes.alt);
  if (bits & 4) return Key::extended(codes.ctrl);
  if (bits & 1) return Key::extended(codes.shift);
  return Key::extended(codes.plain);
}

constexpr int kShift = 2;
constexpr int kCtrl = 5;
constexpr int kCtrlShift = 6;

// An unfinished sequence longer than this is no key: it is taken as one
// unknown key rather than held forever.
constexpr std::size_t kMaxSequence = 32;

InputEvent keyEvent(Key key) { return InputEvent{InputEvent::Kind::Key, key}; }
InputEvent charEvent(std::uint8_t c) { return keyEvent(Key::character(c)); }

// How a key's sequence ends: a letter after CSI or SS3 ("ESC [ A",
// "ESC O A", with modifiers "ESC [ 1 ; 5 A"), or a number and "~" after CSI
// ("ESC [ 3 ~").
enum class Form { Letter, Tilde };

struct KeyRow {
  Form form;
  int number;       // for Form::Tilde
  char letter;      // for Form::Letter
  Named name;
};

// clang-format off
// One row per sequence: adding a key is adding a row.
constexpr KeyRow kKeyRows[] = {
    {Form::Letter, 0, 'A', Named::Up},      {Form::Letter, 0, 'B', Named::Down},
    {Form::Letter, 0, 'C', Named::Right},   {Form::Letter, 0, 'D', Named::Left},
    {Form::Letter, 0, 'H', Named::Home},    {Form::Letter, 0, 'F', Named::End},
    {Form::Letter, 0, 'E', Named::Center},  {Form::Letter, 0, 'G', Named::Center},
    {Form::Letter, 0, 'P', Named::F1},      {Form::Letter, 0, 'Q', Named::F2},
    {Form::Letter, 0, 'R', Named::F3},      {Form::Letter, 0, 'S', Named::F4},
    {Form::Tilde, 1, 0, Named::Home},       {Form::Tilde, 7, 0, Named::Home},
    {Form::Tilde, 2, 0, Named::Insert},     {Form::Tilde, 3, 0, Named::Delete},
    {Form::Tilde, 4, 0, Named::End},        {Form::Tilde, 8, 0, Named::End},
    {Form::Tilde, 5, 0, Named::PageUp},     {Form::Tilde, 6, 0, Named::PageDown},
    {Form::Tilde, 11, 0, Named::F1},        {Form::Tilde, 12, 0, Named::F2},
    {Form::Tilde, 13, 0, Named::F3},        {Form::Tilde, 14, 0, Named::F4},
    {Form::Tilde, 15, 0, Named::F5},        {Form::Tilde, 17, 0, Named::F6},
    {Form::Tilde, 18, 0, Named::F7},        {Form::Tilde, 19, 0, Named::F8},
    {Form::Tilde, 20, 0, Named::F9},        {Form::Tilde, 21, 0, Named::F10},
    {Form::Tilde, 23, 0, Named::F11},       {Form::Tilde, 24, 0, Named::F12},
};
// clang-format on

// The final letter of a cursor or F1-F4 key (CSI and SS3 alike).
bool letterKey(std::uint8_t final, Named& name) {
  for (const KeyRow& row : kKeyRows) {
    if (row.form == Form::Letter && static_cast<std::uint8_t>(row.letter) == final) {
      name = row.name;
      return true;
    }
  }
  return false;
}

// The number of a "CSI n ~" key.
bool tildeKey(int number, Named& name) {
  for (const KeyRow& row : kKeyRows) {
    if (row.form == Form::Tilde && row.number == number) {
      name = row.name;
      return true;
    }
  }
  return false;
}


Key csiKey(std::string_view params, std::uint8_t final) {
  if (!params.empty() && (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?')) {
    return keys::Unknown;  // a private sequence is a terminal's report, no key
  }
  const auto [first, second] = csiParameters(params);
  Named name = Named::Up;
  switch (final) {
    case '~':
      return tildeKey(first, name) ? namedKey(name, second) : keys::Unknown;
    case '$':
      return tildeKey(first, name) ? namedKey(name, kShift) : keys::Unknown;
    case '^':
      return tildeKey(first, name) ? namedKey(name, kCtrl) : keys::Unknown;
    case '@':
      return tildeKey(first, name) ? namedKey(name, kCtrlShift) : keys::Unknown;
    case 'Z':
      return keys::ShiftTab;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      letterKey(static_cast<std::uint8_t>(final - 'a' + 'A'), name);
      return namedKey(name, kShift);
    default:
      break;
  }
  if (letterKey(final, name)) return namedKey(name, second >= 0 ? second : 1);
  return keys::Unknown;
}

// The keypad in application mode sends its characters as SS3 sequences.
constexpr std::string_view kKeypadChars = "*+,-./0123456789";  // SS3 j .. y

Key ss3Key(std::string_view params, std::uint8_t final) {
  const auto [first, second] = csiParameters(params);
  const int modifier = second >= 0 ? second : first >= 0 ? first : 1;
  Named name = Named::Up;
  if (letterKey(final, name)) return namedKey(name, modifier);
  if (final >= 'a' && final <= 'd') {
    letterKey(static_cast<std::uint8_t>(final - 'a' + 'A'), name);
    return namedKey(name, kCtrl);
  }
  if (final == 'M') return keys::Enter;
  if (final == 'X') return Key::character('=');
  if (final >= 'j' && final <= 'y') return Key::character(static_cast<std::uint8_t>(kKeypadChars[final - 'j']));
  return keys::Unknown;
}

bool isParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F && b != '$'; }
// '$' ends rxvt's shifted keys; elsewhere a final byte is 0x40-0x7E.
bool isFinal(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

class Parser {
 public:
  Parser(InputCharset charset, std::vector<InputEvent>& out) : charset_(charset), out_(out) {}

  // Decodes the key at the start of `b`; returns the bytes it took, or 0 when
  // it needs more bytes (never 0 when `atEnd`).
  std::size_t one(std::string_view b, bool atEnd) {
    const auto c = byteAt(b, 0);
    if (c == 0x1B) return escape(b, atEnd);
    if (c < 0x80 || charset_ == InputCharset::Cp437) {
      out_.push_back(control(c));
      return 1;
    }
    return utf8(b, atEnd);
  }

 private:
  static std::uint8_t byteAt(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

  // clang-format off
  static InputEvent control(std::uint8_t c) {
    switch (c) {
      case 0x03: return InputEvent{InputEvent::Kind::Break, {}};
      case 0x1A: return InputEvent{InputEvent::Kind::Suspend, {}};
      case 0x7F: case 0x08: return keyEvent(keys::Backspace);
      case 0x00: return keyEvent(keys::CtrlAt);
      default: return charEvent(c);
    }
  }
  // clang-format on

  std::size_t escape(std::string_view b, bool atEnd) {
    if (b.size() == 1) {
      if (!atEnd) return 0;
      out_.push_back(keyEvent(keys::Esc));
      return 1;
    }
    const auto introducer = byteAt(b, 1);
    if (introducer != '[' && introducer != 'O') {
      // Esc and a key typed right after it: two keys.
      out_.push_back(keyEvent(keys::Esc));
      return 1;
    }
    if (b.size() == 2) {
      if (!atEnd) return 0;
      // Nothing followed within the delay: Esc, then "[" or "O" as typed.
      out_.push_back(keyEvent(keys::Esc));
      return 1;
    }
    if (introducer == '[' && byteAt(b, 2) == '[') return linuxFunctionKey(b, atEnd);
    std::size_t i = 2;
    while (i < b.size() && isParameter(byteAt(b, i))) ++i;
    while (introducer == '[' && i < b.size() && isIntermediate(byteAt(b, i))) ++i;
    if (i == b.size()) {
      if (!atEnd && i < kMaxSequence) return 0;
      out_.push_back(keyEvent(keys::Unknown));
      return i;
    }
    const auto final = byteAt(b, i);
    if (!isFinal(final)) {
      // A byte that no sequence holds cuts it short; that byte is read anew.
      out_.push_back(keyEvent(keys::Unknown));
      return i;
    }
    const std::string_view params = b.substr(2, i - 2);
    out_.push_back(keyEvent(introducer == '[' ? csiKey(params, final) : ss3Key(params, final)));
    return i + 1;
  }

  // The Linux console's F1-F5: ESC [ [ A .. E.
  std::size_t linuxFunctionKey(std::string_view b, bool atEnd) {
    if (b.size() == 3) {
      if (!atEnd) return 0;
      out_.push_back(keyEvent(keys::Unknown));
      return 3;
    }
    const auto final = byteAt(b, 3);
    if (final >= 'A' && final <= 'E') {
      out_.push_back(keyEvent(namedKey(static_cast<Named>(static_cast<int>(Named::F1) + final - 'A'), 1)));
    } else {
      out_.push_back(keyEvent(keys::Unknown));
    }
    return 4;
  }

  // One typed character; a malformed sequence (the longest start of one that
  // could still have been valid) is one "?".
  std::size_t utf8(std::string_view b, bool atEnd) {
    const auto lead = byteAt(b, 0);
    std::size_t need;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2, cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3, cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out_.push_back(charEvent('?'));
      return 1;
    }
    for (std::size_t k = 1; k <= need; ++k) {
      if (k >= b.size()) {
        if (!atEnd) return 0;
        out_.push_back(charEvent('?'));
        return b.size();
      }
      const auto cont = byteAt(b, k);
      const bool ok = k == 1 ? cont >= low && cont <= high : (cont & 0xC0) == 0x80;
      if (!ok) {
        out_.push_back(charEvent('?'));
        return k;
      }
      cp = (cp << 6) | (cont & 0x3F);
    }
    // A character whose CP437 code is a control code would act as Enter, Esc
    // or Backspace; it is typed as "?" like one CP437 has no form for.
    const int code = cp437::fromCodePoint(cp);
    out_.push_back(charEvent(code < 0x20 || code == 0x7F ? '?' : static_cast<std::uint8_t>(code)));
    return need + 1;
  }

  InputCharset charset_;
  std::vector<InputEvent>& out_;
};

}  // namespace

std::array<int, 2> csiParameters(std::string_view params) {
  std::array<int, 2> numbers = {-1, -1};
  std::size_t index = 0;
  bool inSub = false;
  for (char c : params) {
    if (c == ';') {
      if (++index >= numbers.size()) break;
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= '0' && c <= '9' && !inSub) {
      int& n = numbers[index];
      n = (n < 0 ? 0 : n) * 10 + (c - '0');
      if (n > 9999) n = 9999;
    }
  }
  return numbers;
}

void KeyDecoder::feed(std::string_view bytes, TimePoint at, std::vector<InputEvent>& out) {
  const bool heldBefore = pending();
  buffer_.append(bytes);
  // Decoding stops only at an unfinished sequence, which runs to the end of
  // the buffer: once the one held before is taken, what waits now began in
  // these bytes.
  if (decode(false, out) > 0 || !heldBefore) heldSince_ = at;
}

void KeyDecoder::advance(TimePoint now, std::vector<InputEvent>& out) {
  if (pending() && now >= decidedAt()) decode(true, out);
}

std::size_t KeyDecoder::decode(bool atEnd, std::vector<InputEvent>& out) {
  Parser parser(charset_, out);
  const std::string_view all = buffer_;
  std::size_t pos = 0;
  while (pos < all.size()) {
    const std::size_t taken = parser.one(all.substr(pos), atEnd);
    if (taken == 0) break;
    pos += taken;
  }
  buffer_.erase(0, pos);
  return pos;
}
