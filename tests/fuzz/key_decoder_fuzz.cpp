// The key decoder on arbitrary bytes. The first byte picks the mode:
//  - raw: the rest as the terminal might send it, fed whole and fed in
//    pieces (as reads split it, all within the Esc delay): the same events
//    either way, every byte taken into some event, nothing left waiting
//    after the longest delay;
//  - known: the rest picks keys from a table of what terminals send for
//    them (and typed characters) and the decoder must give exactly those
//    keys, in order, however the bytes are split.
// Any difference aborts, so the fuzzer keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

struct Known {
  std::string_view bytes;
  std::vector<InputEvent> events;
};

InputEvent key(Key k) { return InputEvent{InputEvent::Kind::Key, k}; }
InputEvent ext(int scan) { return key(Key::extended(static_cast<std::uint8_t>(scan))); }
InputEvent chr(int code) { return key(Key::character(static_cast<std::uint8_t>(code))); }
const InputEvent kBreak{InputEvent::Kind::Break, {}};
const InputEvent kSuspend{InputEvent::Kind::Suspend, {}};

// What common terminals send, and the PC key values they stand for.
const std::vector<Known>& knownKeys() {
  static const std::vector<Known> table = {
      {"\x1b[A", {ext(72)}},     {"\x1b[B", {ext(80)}},     {"\x1b[C", {ext(77)}},     {"\x1b[D", {ext(75)}},
      {"\x1bOA", {ext(72)}},     {"\x1bOD", {ext(75)}},     {"\x1b[H", {ext(71)}},     {"\x1b[F", {ext(79)}},
      {"\x1b[1~", {ext(71)}},    {"\x1b[4~", {ext(79)}},    {"\x1b[5~", {ext(73)}},    {"\x1b[6~", {ext(81)}},
      {"\x1b[2~", {ext(82)}},    {"\x1b[3~", {ext(83)}},    {"\x1bOP", {ext(59)}},     {"\x1bOQ", {ext(60)}},
      {"\x1bOR", {ext(61)}},     {"\x1bOS", {ext(62)}},     {"\x1b[15~", {ext(63)}},   {"\x1b[17~", {ext(64)}},
      {"\x1b[18~", {ext(65)}},   {"\x1b[19~", {ext(66)}},   {"\x1b[20~", {ext(67)}},   {"\x1b[21~", {ext(68)}},
      {"\x1b[23~", {ext(133)}},  {"\x1b[24~", {ext(134)}},  {"\x1b[1;5C", {ext(116)}}, {"\x1b[1;5D", {ext(115)}},
      {"\x1b[1;5H", {ext(119)}}, {"\x1b[1;5F", {ext(117)}}, {"\x1b[5;5~", {ext(132)}}, {"\x1b[6;5~", {ext(118)}},
      {"\x1b[1;2P", {ext(84)}},  {"\x1b[1;5P", {ext(94)}},  {"\x1b[1;3P", {ext(104)}}, {"\x1b[Z", {ext(15)}},
      {"\r", {chr(13)}},         {"\n", {chr(10)}},         {"\t", {chr(9)}},          {"\x7f", {chr(8)}},
      {"\x08", {chr(8)}},        {"\x03", {kBreak}},        {"\x1a", {kSuspend}},      {"\x1bx", {chr(27), chr('x')}},
  };
  return table;
}

// Typed characters in UTF-8 and their CP437 bytes; "?" where CP437 has no
// form, or only a control code's.
const std::vector<Known>& utf8Characters() {
  static const std::vector<Known> table = {
      {"\xC3\xA9", {chr(0x82)}},         // é
      {"\xC2\xBD", {chr(0xAB)}},         // ½
      {"\xE2\x96\x91", {chr(0xB0)}},     // ░
      {"\xCE\xB1", {chr(0xE0)}},         // α
      {"\xE2\x99\xAA", {chr('?')}},      // ♪, whose code would be Enter
      {"\xE2\x82\xAC", {chr('?')}},      // €
      {"\xF0\x9F\x98\x80", {chr('?')}},  // an emoji
      {"\xE2\x94\x80", {chr(0xC4)}},     // ─
  };
  return table;
}

// Pieces fed at one moment arrive within the Esc delay.
constexpr KeyDecoder::TimePoint kStart{};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "key decoder: %s\n", what);
  std::abort();
}

// Piece lengths from a seed byte: 1 to 8 bytes each.
std::vector<std::string> pieces(std::string_view bytes, std::uint8_t seed) {
  std::vector<std::string> out;
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t at = 0; at < bytes.size();) {
    state = state * 1103515245u + 12345u;
    const std::size_t length = 1 + (state >> 16) % 8;
    out.emplace_back(bytes.substr(at, length));
    at += length;
  }
  return out;
}

// The decoder holds an unfinished sequence only so long: one of more
// parameter bytes is cut where a read happens to end, so pieces may differ.
bool hasOverlongSequence(std::string_view bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || (bytes[i + 1] != '[' && bytes[i + 1] != 'O')) continue;
    std::size_t run = 0;
    for (std::size_t j = i + 2; j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F; ++j) ++run;
    if (run >= 28) return true;
  }
  return false;
}

void checkRaw(std::string_view bytes, InputCharset charset, std::uint8_t seed) {
  std::vector<InputEvent> whole;
  KeyDecoder one(charset);
  one.feed(bytes, kStart, whole);
  one.advance(kStart + KeyDecoder::kRestDelay, whole);
  if (one.pending()) fail("something still waits after the delay");
  if (!bytes.empty() && (whole.empty() || whole.size() > bytes.size())) fail("bytes lost or keys invented");
  for (const InputEvent& event : whole) {
    if (event.kind != InputEvent::Kind::Key) continue;
    const Key& k = event.key;
    if (k.scan != 0 && k.code != 0) fail("a key with both a character and a scan code");
    if (k.scan == 0 && k.code == 0x03) fail("Ctrl+C queued as a key");
  }

  std::vector<InputEvent> split;
  KeyDecoder many(charset);
  for (const std::string& piece : pieces(bytes, seed)) many.feed(piece, kStart, split);
  many.advance(kStart + KeyDecoder::kRestDelay, split);
  if (split != whole && !hasOverlongSequence(bytes)) fail("the same bytes in pieces decode differently");
}

void checkKnown(std::string_view choices, InputCharset charset, std::uint8_t seed) {
  std::string bytes;
  std::vector<InputEvent> expected;
  std::vector<std::size_t> escapes;  // where a lone Esc ends: the delay passes there
  for (const char c : choices) {
    const auto choice = static_cast<std::uint8_t>(c);
    const std::vector<Known>& keys = knownKeys();
    const std::vector<Known>& characters = utf8Characters();
    if (choice < 0x5F) {
      // A printable character as typed.
      bytes += static_cast<char>(0x20 + choice);
      expected.push_back(chr(0x20 + choice));
    } else if (choice < 0x5F + keys.size()) {
      const Known& known = keys[choice - 0x5F];
      bytes += known.bytes;
      expected.insert(expected.end(), known.events.begin(), known.events.end());
    } else if (choice == 0xFF) {
      bytes += '\x1b';
      expected.push_back(chr(27));
      escapes.push_back(bytes.size());
    } else if (charset == InputCharset::Utf8) {
      const Known& known = characters[choice % characters.size()];
      bytes += known.bytes;
      expected.insert(expected.end(), known.events.begin(), known.events.end());
    } else {
      // A CP437 terminal sends the byte itself.
      const int code = 0x80 + choice % 0x80;
      bytes += static_cast<char>(code);
      expected.push_back(chr(code));
    }
  }

  std::vector<InputEvent> events;
  KeyDecoder decoder(charset);
  KeyDecoder::TimePoint now = kStart;
  std::size_t fed = 0;
  auto feedUpTo = [&](std::size_t end) {
    for (const std::string& piece : pieces(std::string_view(bytes).substr(fed, end - fed), seed)) {
      decoder.feed(piece, now, events);
    }
    fed = end;
  };
  for (const std::size_t end : escapes) {
    feedUpTo(end);
    decoder.advance(now += KeyDecoder::kEscDelay, events);
  }
  feedUpTo(bytes.size());
  decoder.advance(now += KeyDecoder::kEscDelay, events);
  if (events != expected) fail("known keys decoded as something else");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t seed = data[1];
  const InputCharset charset = (mode & 1) != 0 ? InputCharset::Cp437 : InputCharset::Utf8;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if ((mode & 2) != 0) {
    checkKnown(rest, charset, seed);
  } else {
    checkRaw(rest, charset, seed);
  }
  return 0;
}
