/*
 * Feeds byte strings to a KeyDecoder and compares the events it hands over, in order, with
 * expected lists. Tables of cases go through runTable to decode, which gives a new decoder one
 * chunk after another, and names turns the events into plain strings so that a whole row is
 * compared at once. No real time passes: decode moves its own clock only where a chunk asks for a
 * pause, and the table about the Esc delay sets the moment of each read itself. Every row also
 * states whether bytes are still held at the end, so input that is quietly kept back shows up as
 * well.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// What a decoder hands over, written as key values (one byte, or NUL and the
// scan code) and the two out-of-band events.
const std::string kBreak = "<break>";
// Both markers are longer than the one or two bytes that ch and ext make, so neither can be taken
// for a key in an expected list.
const std::string kSuspend = "<suspend>";

// The braces choose the initializer-list constructor, which keeps the leading NUL; built from a C
// string the value would end there and be empty. The cast is needed because a braced list does not
// narrow an int to char by itself.
std::string ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
// One byte where ext gives two: ch(0xE0) is the character and ext(0xE0) would be an extended key,
// and the two never compare equal.
std::string ch(int code) { return std::string(1, static_cast<char>(code)); }

// Bytes that arrive together; `pause` means the wait for what they leave held
// (the Esc delay, or the rest of a character) passes with nothing more.
struct Chunk {
  std::string bytes;
  // Left false, the next chunk arrives at the same instant, so {"\x1b"}, {"[A"} is one cursor key
  // while {"\x1b", true}, {"[A"} is Esc and two typed characters.
  bool pause = false;
};

struct Case {
  const char* name;
  std::vector<Chunk> input;
  std::vector<std::string> expected;
  // Checked for each row, so a row that leaves it out also asserts that the decoder holds nothing
  // once its input is done.
  bool pendingAtEnd = false;
};

// The key field is read for Kind::Key alone; the other two kinds become their markers. There is no
// default branch, so an event of a further kind would add nothing to the list and would have to be
// given a case here.
std::vector<std::string> names(const std::vector<InputEvent>& events) {
  std::vector<std::string> out;
  for (const InputEvent& event : events) {
    switch (event.kind) {
      case InputEvent::Kind::Key:
        out.push_back(event.key.value());
        break;
      case InputEvent::Kind::Break:
        out.push_back(kBreak);
        break;
      case InputEvent::Kind::Suspend:
        out.push_back(kSuspend);
        break;
    }
  }
  return out;
}

// Runs one decoder over all chunks and collects every event in one vector, so keys made by feed
// and keys made by the passing of the delay stay in the order they came. The clock starts at the
// zero time point and stands still between chunks without a pause, which puts split reads well
// within the delay.
std::vector<std::string> decode(const std::vector<Chunk>& input, InputCharset charset, bool* pendingAtEnd = nullptr) {
  KeyDecoder decoder(charset);
  std::vector<InputEvent> events;
  KeyDecoder::TimePoint now{};
  for (const Chunk& chunk : input) {
    decoder.feed(chunk.bytes, now, events);
    // pending is asked first, since there is a moment of decision only while something is held.
    // The assignment inside the call moves the clock to exactly that moment, and later chunks then
    // arrive after it rather than back at the start.
    if (chunk.pause && decoder.pending()) decoder.advance(now = decoder.decidedAt(), events);
  }
  if (pendingAtEnd != nullptr) *pendingAtEnd = decoder.pending();
  return names(events);
}

// Each row gets a decoder of its own, so bytes held by one cannot leak into the next. EXPECT
// rather than ASSERT lets the remaining rows run after a failure, and the name tells which one it
// was.
void runTable(const std::vector<Case>& cases, InputCharset charset) {
  for (const Case& c : cases) {
    bool pending = false;
    EXPECT_EQ(decode(c.input, charset, &pending), c.expected) << c.name;
    EXPECT_EQ(pending, c.pendingAtEnd) << c.name;
  }
}

// The break row splits its literal before the b because a hex escape takes every hex digit that
// follows: "\x03b" would be the single byte 0x3B. The NUL row builds its string by count, as a
// "\0" literal would convert to an empty string.
TEST(KeyDecoder, ControlBytesAndTheKeysTheyAre) {
  runTable(
      {
          {"CR is Enter", {{"\r"}}, {ch(13)}},
          {"LF stays 10 (Ctrl+Enter)", {{"\n"}}, {ch(10)}},
          {"Tab", {{"\t"}}, {ch(9)}},
          {"DEL is Backspace", {{"\x7f"}}, {ch(8)}},
          {"BS is Backspace", {{"\x08"}}, {ch(8)}},
          {"Ctrl+A is its control code", {{"\x01"}}, {ch(1)}},
          {"Ctrl+S and Ctrl+Q are keys, not flow control", {{"\x13\x11"}}, {ch(0x13), ch(0x11)}},
          {"Ctrl+C is the break, never a key",
           {{"a\x03"
             "b"}},
           {ch('a'), kBreak, ch('b')}},
          {"Ctrl+Z suspends, never a key", {{"\x1a"}}, {kSuspend}},
          {"NUL is Ctrl+@, an extended key", {{std::string(1, '\0')}}, {ext(3)}},
          {"printable ASCII as typed", {{"Az9 ~"}}, {ch('A'), ch('z'), ch('9'), ch(' '), ch('~')}},
      },
      InputCharset::Utf8);
}

// The rows that join several forms in one read also check where each sequence ends: the four Home
// forms must give four keys with no stray letter or tilde between them. For the keypad, the
// expected character is the final byte less 0x40, so p (0x70) is 0 (0x30) and j (0x6A) is the
// asterisk (0x2A).
TEST(KeyDecoder, CursorAndEditingKeysInTheirUsualForms) {
  runTable(
      {
          {"CSI Up", {{"\x1b[A"}}, {ext(72)}},
          {"CSI Down", {{"\x1b[B"}}, {ext(80)}},
          {"CSI Right", {{"\x1b[C"}}, {ext(77)}},
          {"CSI Left", {{"\x1b[D"}}, {ext(75)}},
          {"SS3 Up", {{"\x1bOA"}}, {ext(72)}},
          {"SS3 Down", {{"\x1bOB"}}, {ext(80)}},
          {"SS3 Right", {{"\x1bOC"}}, {ext(77)}},
          {"SS3 Left", {{"\x1bOD"}}, {ext(75)}},
          {"Home forms", {{"\x1b[H\x1bOH\x1b[1~\x1b[7~"}}, {ext(71), ext(71), ext(71), ext(71)}},
          {"End forms", {{"\x1b[F\x1bOF\x1b[4~\x1b[8~"}}, {ext(79), ext(79), ext(79), ext(79)}},
          {"Insert", {{"\x1b[2~"}}, {ext(82)}},
          {"Delete", {{"\x1b[3~"}}, {ext(83)}},
          {"PgUp", {{"\x1b[5~"}}, {ext(73)}},
          {"PgDn", {{"\x1b[6~"}}, {ext(81)}},
          {"keypad 5", {{"\x1b[E"}}, {ext(76)}},
          {"Shift+Tab", {{"\x1b[Z"}}, {ext(15)}},
          {"keypad Enter in application mode", {{"\x1bOM"}}, {ch(13)}},
          {"keypad digits and operators in application mode",
           {{"\x1bOp\x1bOy\x1bOj\x1bOm"}},
           {ch('0'), ch('9'), ch('*'), ch('-')}},
      },
      InputCharset::Utf8);
}

// Neither numbering is even. The CSI numbers skip 16 and 22, so F5 is 15 but F6 is 17, and F10 is
// 21 but F11 is 23; the PC codes run from 59 to 68 for F1 to F10 and go on at 133 for F11. In the
// Linux console form the second [ must not be taken for the final byte, or the letter after it
// would come out as typed.
TEST(KeyDecoder, FunctionKeysInTheirUsualForms) {
  runTable(
      {
          {"F1-F4 as SS3", {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}}, {ext(59), ext(60), ext(61), ext(62)}},
          {"F1-F4 as CSI n ~", {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"}}, {ext(59), ext(60), ext(61), ext(62)}},
          {"F1-F4 as bare CSI letters", {{"\x1b[P\x1b[Q\x1b[R\x1b[S"}}, {ext(59), ext(60), ext(61), ext(62)}},
          {"F1-F5 of the Linux console",
           {{"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}},
           {ext(59), ext(60), ext(61), ext(62), ext(63)}},
          {"F5-F10",
           {{"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}},
           {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68)}},
          {"F11 and F12", {{"\x1b[23~\x1b[24~"}}, {ext(133), ext(134)}},
      },
      InputCharset::Utf8);
}

// The modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8) selects the
// code the PC gives for that combination.
TEST(KeyDecoder, ModifiedKeysGiveThePcCodesOfThoseCombinations) {
  // Worked through: 5 is 1 + 4, Ctrl, so Up gives 141; 7 is 1 + 2 + 4, Alt and Ctrl, and gives
  // Alt's 152; 6 is 1 + 1 + 4, Shift and Ctrl, and gives Ctrl's 115 for Left. The rxvt rows carry
  // no parameter for this: there the last byte tells the modifier, a lowercase letter or one of ^,
  // $ and @ in place of the tilde.
  runTable(
      {
          {"Shift+Right is Right, as on the PC", {{"\x1b[1;2C"}}, {ext(77)}},
          {"Ctrl+Up", {{"\x1b[1;5A"}}, {ext(141)}},
          {"Ctrl+Left", {{"\x1b[1;5D"}}, {ext(115)}},
          {"Ctrl+Right", {{"\x1b[1;5C"}}, {ext(116)}},
          {"Alt+Left", {{"\x1b[1;3D"}}, {ext(155)}},
          {"Meta counts as Alt", {{"\x1b[1;9A"}}, {ext(152)}},
          {"Alt wins over Ctrl", {{"\x1b[1;7A"}}, {ext(152)}},
          {"Ctrl wins over Shift", {{"\x1b[1;6D"}}, {ext(115)}},
          {"Ctrl+Home", {{"\x1b[1;5H"}}, {ext(119)}},
          {"Ctrl+End (SS3 form with modifier)", {{"\x1bO5F"}}, {ext(117)}},
          {"Shift+F1 in CSI form", {{"\x1b[1;2P"}}, {ext(84)}},
          {"Shift+F1 in old SS3 form", {{"\x1bO2P"}}, {ext(84)}},
          {"Ctrl+F1", {{"\x1b[1;5P"}}, {ext(94)}},
          {"Alt+F1", {{"\x1b[1;3P"}}, {ext(104)}},
          {"Shift+F5", {{"\x1b[15;2~"}}, {ext(88)}},
          {"Ctrl+F10", {{"\x1b[21;5~"}}, {ext(103)}},
          {"Shift+F11", {{"\x1b[23;2~"}}, {ext(135)}},
          {"Ctrl+F12", {{"\x1b[24;5~"}}, {ext(138)}},
          {"Alt+F12", {{"\x1b[24;3~"}}, {ext(140)}},
          {"Ctrl+Delete", {{"\x1b[3;5~"}}, {ext(147)}},
          {"Ctrl+Insert", {{"\x1b[2;5~"}}, {ext(146)}},
          {"Alt+PgUp", {{"\x1b[5;3~"}}, {ext(153)}},
          {"Ctrl+PgDn", {{"\x1b[6;5~"}}, {ext(118)}},
          {"Ctrl+PgUp", {{"\x1b[5;5~"}}, {ext(132)}},
          {"rxvt Shift+Up", {{"\x1b[a"}}, {ext(72)}},
          {"rxvt Ctrl+Down", {{"\x1bOb"}}, {ext(145)}},
          {"rxvt Ctrl+Insert", {{"\x1b[2^"}}, {ext(146)}},
          {"rxvt Shift+Delete", {{"\x1b[3$"}}, {ext(83)}},
          {"rxvt Ctrl+Shift+Home", {{"\x1b[7@"}}, {ext(119)}},
      },
      InputCharset::Utf8);
}

// What matters is that no tail of a sequence turns up as typed text: after "\x1b[99~" only the a
// is a character. A byte that cuts a sequence short is not lost with it, so Ctrl+C still breaks.
// In the endless row, 42 bytes give one key and nothing held, so the digits past the limit are
// dropped too.
TEST(KeyDecoder, UnknownSequencesAreSwallowedWholeAsOneKey) {
  // The two-byte extended value, not ch(0xFF), which is what a typed no-break space gives.
  const std::string unknown = ext(0xFF);
  runTable(
      {
          {"an unassigned CSI n ~", {{"\x1b[99~a"}}, {unknown, ch('a')}},
          {"a device report", {{"\x1b[?1;2c"}}, {unknown}},
          {"a mouse report", {{"\x1b[<0;10;5M"}}, {unknown}},
          {"a paste bracket", {{"\x1b[200~x\x1b[201~"}}, {unknown, ch('x'), unknown}},
          {"many parameters", {{"\x1b[1;2;3;4;5x"}}, {unknown}},
          {"an intermediate byte", {{"\x1b[1 q"}}, {unknown}},
          {"SS3 with an unknown final", {{"\x1bOz"}}, {unknown}},
          {"the Linux console form with an unknown final", {{"\x1b[[Z"}}, {unknown}},
          {"a control byte cuts a sequence short and is read anew", {{"\x1b[1\x03"}}, {unknown, kBreak}},
          {"Esc cuts a sequence short", {{"\x1b[1;\x1b[A"}}, {unknown, ext(72)}},
          {"a sequence that never ends is cut after 32 bytes", {{"\x1b[" + std::string(40, '1')}}, {unknown}},
      },
      InputCharset::Utf8);
}

// Esc is both a key and the start of sequences, so it is held until the next byte or the delay
// decides. A byte that cannot continue a sequence settles it at once, without a pause. When the
// delay passes, a bare "\x1b[" falls apart into the two keys typed, but "\x1b[1;" has gone too far
// for that and becomes one unknown key.
TEST(KeyDecoder, EscAloneAndEscFollowedByOtherKeys) {
  runTable(
      {
          {"Esc waits for the delay", {{"\x1b"}}, {}, true},
          {"Esc after the delay", {{"\x1b", true}}, {ch(27)}},
          {"Esc then a letter typed fast is two keys", {{"\x1bx"}}, {ch(27), ch('x')}},
          {"Esc then a capital letter", {{"\x1bQ"}}, {ch(27), ch('Q')}},
          {"Esc then Enter", {{"\x1b\r"}}, {ch(27), ch(13)}},
          {"Esc then a break", {{"\x1b\x03"}}, {ch(27), kBreak}},
          {"Esc Esc", {{"\x1b\x1b", true}}, {ch(27), ch(27)}},
          {"Esc then a cursor key", {{"\x1b\x1b[A"}}, {ch(27), ext(72)}},
          {"Esc then a letter in the next read", {{"\x1b"}, {"k"}}, {ch(27), ch('k')}},
          {"Esc and [ alone, then the delay", {{"\x1b[", true}}, {ch(27), ch('[')}},
          {"Esc and O alone, then the delay", {{"\x1bO", true}}, {ch(27), ch('O')}},
          {"a sequence cut by the delay is one unknown key", {{"\x1b[1;", true}}, {ext(0xFF)}},
          {"a lone Esc, the delay, then [A typed", {{"\x1b", true}, {"[A"}}, {ch(27), ch('['), ch('A')}},
          {"Esc then a UTF-8 letter", {{"\x1b\xc3\xa9"}}, {ch(27), ch(0x82)}},
      },
      InputCharset::Utf8);
}

// The pieces are all fed at the same instant, so these rows are about state kept from one feed to
// the next, not about time. The two unfinished rows must give no event yet and still report bytes
// held.
TEST(KeyDecoder, SequencesSplitAcrossReadsWithinTheDelay) {
  runTable(
      {
          {"Esc | [A", {{"\x1b"}, {"[A"}}, {ext(72)}},
          {"Esc | [ | A", {{"\x1b"}, {"["}, {"A"}}, {ext(72)}},
          {"Esc[1; | 5A", {{"\x1b[1;"}, {"5A"}}, {ext(141)}},
          {"Esc[2 | 4~", {{"\x1b[2"}, {"4~"}}, {ext(134)}},
          {"Esc O | P", {{"\x1bO"}, {"P"}}, {ext(59)}},
          {"unfinished CSI waits", {{"\x1b[1"}}, {}, true},
          {"UTF-8 split", {{"\xc3"}, {"\xa9"}}, {ch(0x82)}},
          {"UTF-8 split in three", {{"\xe2"}, {"\x96"}, {"\x91"}}, {ch(0xB0)}},
          {"unfinished UTF-8 waits", {{"\xe2\x96"}}, {}, true},
      },
      InputCharset::Utf8);
}

// The Esc delay runs from the first byte held, whatever follows within it.
TEST(KeyDecoder, WhatIsHeldIsDecidedTheDelayAfterItsFirstByte) {
  using std::chrono::milliseconds;
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> arrivals;  // ms after the start, bytes
    // Counted from the start like the arrivals, and not before the last of them, so that the
    // decoder's time only runs forward. Rows come in pairs around the limit: an Esc arriving at 35
    // ms is still held at 74 and is a key at 75.
    int lookMs;
    std::vector<std::string> expected;
    bool held;  // something still waits
  } cases[] = {
      {"a lone Esc just before the delay is over", {{0, "\x1b"}}, 39, {}, true},
      {"a lone Esc once the delay is over", {{0, "\x1b"}}, 40, {ch(27)}, false},
      {"a [ at 30 ms does not restart the delay", {{0, "\x1b"}, {30, "["}}, 40, {ch(27), ch('[')}, false},
      {"a trickle of parameters is cut at 40 ms", {{0, "\x1b["}, {20, "1"}, {39, ";"}}, 40, {ext(0xFF)}, false},
      {"a sequence finished in time", {{0, "\x1b[1"}, {30, ";5A"}}, 40, {ext(141)}, false},
      {"an Esc behind a whole key waits from its own arrival", {{0, "\x1b[A"}, {35, "\x1b"}}, 74, {ext(72)}, true},
      {"... and is Esc 40 ms after it", {{0, "\x1b[A"}, {35, "\x1b"}}, 75, {ext(72), ch(27)}, false},
      {"an Esc in the read that finishes a held key", {{0, "\x1b[1"}, {30, "~\x1b"}}, 69, {ext(71)}, true},
      {"... is Esc 40 ms after that read", {{0, "\x1b[1"}, {30, "~\x1b"}}, 70, {ext(71), ch(27)}, false},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    std::vector<InputEvent> events;
    const KeyDecoder::TimePoint start{};
    for (const auto& [ms, bytes] : c.arrivals) decoder.feed(bytes, start + milliseconds(ms), events);
    // The only call to advance, with none between the arrivals. A look at exactly 40 ms must
    // already decide, so the end of the delay counts as passed.
    decoder.advance(start + milliseconds(c.lookMs), events);
    EXPECT_EQ(names(events), c.expected) << c.name;
    EXPECT_EQ(decoder.pending(), c.held) << c.name;
  }
}

// The character is decoded first and then looked up: C3 A9 is U+00E9, which CP437 has at 0x82. One
// without a usable code gives a single question mark however many bytes it took, three for € and
// four for the emoji.
TEST(KeyDecoder, TypedUtf8BecomesCp437) {
  runTable(
      {
          {"é", {{"é"}}, {ch(0x82)}},
          {"½", {{"½"}}, {ch(0xAB)}},
          {"ß", {{"ß"}}, {ch(0xE1)}},
          {"░▒▓█", {{"░▒▓█"}}, {ch(0xB0), ch(0xB1), ch(0xB2), ch(0xDB)}},
          {"═", {{"═"}}, {ch(0xCD)}},
          {"no-break space", {{"\xc2\xa0"}}, {ch(0xFF)}},
          {"α is the character 0xE0, not an extended key", {{"α"}}, {ch(0xE0)}},
          {"€ has no CP437 form", {{"€"}}, {ch('?')}},
          {"a four-byte character", {{"😀"}}, {ch('?')}},
          {"a C1 control typed as UTF-8", {{"\xc2\x85"}}, {ch('?')}},
          // Their CP437 codes are control codes: they would act as keys.
          {"♪ would be Enter", {{"♪"}}, {ch('?')}},
          {"← would be Esc", {{"←"}}, {ch('?')}},
          {"◘ would be Backspace", {{"◘"}}, {ch('?')}},
          {"☺ would be Ctrl+A", {{"☺"}}, {ch('?')}},
          {"⌂ would be DEL", {{"⌂"}}, {ch('?')}},
      },
      InputCharset::Utf8);
}

// A sequence that was well formed until it was cut counts as one: E2 96 before a letter is one
// question mark, and the letter is still read. Where the second byte is already impossible, each
// byte counts alone: after E0 it must be A0 to BF, so E0 80 AF gives three. The byte that exposes
// the error is read anew, which is how C3 C3 A9 still ends in é.
TEST(KeyDecoder, MalformedUtf8IsOneQuestionMarkPerBadSequence) {
  runTable(
      {
          {"a stray continuation byte", {{"\x80"}}, {ch('?')}},
          {"two stray continuation bytes", {{"\x80\xbf"}}, {ch('?'), ch('?')}},
          {"a cut two-byte sequence before a letter",
           {{"\xc3"
             "a"}},
           {ch('?'), ch('a')}},
          {"a cut three-byte sequence before a letter",
           {{"\xe2\x96"
             "a"}},
           {ch('?'), ch('a')}},
          {"a cut sequence before Esc", {{"\xe2\x1b[A"}}, {ch('?'), ext(72)}},
          {"a cut sequence before a break", {{"\xc3\x03"}}, {ch('?'), kBreak}},
          {"an overlong slash", {{"\xc0\xaf"}}, {ch('?'), ch('?')}},
          {"an overlong three-byte form", {{"\xe0\x80\xaf"}}, {ch('?'), ch('?'), ch('?')}},
          {"a surrogate", {{"\xed\xa0\x80"}}, {ch('?'), ch('?'), ch('?')}},
          {"beyond U+10FFFF", {{"\xf4\x90\x80\x80"}}, {ch('?'), ch('?'), ch('?'), ch('?')}},
          {"0xFF",
           {{"\xff"
             "b"}},
           {ch('?'), ch('b')}},
          {"a cut sequence when the delay passes", {{"\xe2\x96", true}}, {ch('?')}},
          {"a good character right after a bad one", {{"\xc3\xc3\xa9"}}, {ch('?'), ch(0x82)}},
      },
      InputCharset::Utf8);
}

// Here a byte from 0x80 up is a whole character, so nothing waits for a continuation and C3 A9 is
// two keys where the UTF-8 table has one. Escape sequences, control bytes and the wait after Esc
// do not differ.
TEST(KeyDecoder, Cp437TerminalsSendTheirBytesAsTheyAre) {
  runTable(
      {
          {"é as its CP437 byte", {{"\x82"}}, {ch(0x82)}},
          {"shade and block bytes", {{"\xb0\xdb"}}, {ch(0xB0), ch(0xDB)}},
          {"UTF-8 bytes are two CP437 characters", {{"\xc3\xa9"}}, {ch(0xC3), ch(0xA9)}},
          {"0xE0 is the character", {{"\xe0"}}, {ch(0xE0)}},
          {"0xFF", {{"\xff"}}, {ch(0xFF)}},
          {"cursor keys as everywhere", {{"\x1b[A\x1bOB"}}, {ext(72), ext(80)}},
          {"control bytes as everywhere", {{"\r\x7f\x03\x1a"}}, {ch(13), ch(8), kBreak, kSuspend}},
          {"lone Esc", {{"\x1b", true}}, {ch(27)}},
      },
      InputCharset::Cp437);
}

// The string mixes plain, modified, SS3 and numbered keys with a two-byte character, so a read
// boundary falls inside every kind of sequence it holds.
TEST(KeyDecoder, ByteByByteFeedingGivesTheSameKeys) {
  const std::string bytes = "a\x1b[1;5A\xc3\xa9\x1bOP\x1b[24~\r";
  std::vector<Chunk> oneByOne;
  // No pause is set, so the clock stands still and no Esc is decided before the rest of its
  // sequence comes.
  for (char c : bytes) oneByOne.push_back({std::string(1, c)});
  EXPECT_EQ(decode(oneByOne, InputCharset::Utf8), decode({{bytes}}, InputCharset::Utf8));
  // The comparison above would also hold if both ways of feeding were wrong alike; this one pins
  // the keys themselves.
  EXPECT_EQ(decode({{bytes}}, InputCharset::Utf8),
            (std::vector<std::string>{ch('a'), ext(141), ch(0x82), ext(59), ext(134), ch(13)}));
}

}  // namespace
