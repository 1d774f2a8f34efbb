// The filter in front of libtelnet on byte sequences a client may send:
// which subnegotiations pass, which are dropped whole, and that commands and
// data pass as they came, however the reads cut the bytes.

#include "session/telnet_filter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253, NOP = 241, IP = 244, BRK = 243;
constexpr int TTYPE = 24, NAWS = 31, MSSP = 70, ZMP = 93, NEW_ENVIRON = 39, ENVIRON = 36, CHARSET = 42;
constexpr int COMPRESS = 85, COMPRESS2 = 86;

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

std::string sb(int option, const std::string& data) { return bytes({IAC, SB, option}) + data + bytes({IAC, SE}); }

std::string terminalType(const std::string& name) { return sb(TTYPE, bytes({0}) + name); }

// The filter's output for reads cut as given, checked on the way: never
// more out than in, and never more held than the fixed bound.
std::string filtered(const std::vector<std::string>& reads) {
  TelnetFilter filter;
  std::string out;
  std::size_t in = 0;
  for (const std::string& read : reads) {
    filter.filter(read, {}, out);
    in += read.size();
    EXPECT_LE(out.size(), in);
    EXPECT_LE(filter.held(), TelnetFilter::kMaxHeld);
    EXPECT_LE(out.size() + filter.held(), in) << "nothing is both passed and held";
  }
  return out;
}

std::string filtered(const std::string& wire) { return filtered(std::vector<std::string>{wire}); }

struct Case {
  std::string name;
  std::string wire;
  std::string passed;
};

const std::vector<Case>& cases() {
  static const std::string kMssp512 = bytes({IAC, SB, MSSP, 1}) + std::string(511, 'V');
  static const std::string kNaws = bytes({IAC, SB, NAWS, 0, IAC, IAC, 0, 25, IAC, SE});
  static const std::vector<Case> table = {
      // Options never asked for, whatever libtelnet would do with them.
      {"a compression start, then what it would inflate", sb(COMPRESS2, "") + "x\x9c\x4b\x4c", "x\x9c\x4b\x4c"},
      {"the old compression start, which has no end", bytes({IAC, SB, COMPRESS, WILL, SE}) + "typed", ""},
      {"MSSP of 512 bytes that never ends", kMssp512, ""},
      {"MSSP of 512 bytes that never ends, and typing after it", kMssp512 + "abc\r", ""},
      {"MSSP of 512 bytes, ended", kMssp512 + bytes({IAC, SE}) + "ok", "ok"},
      {"ZMP", sb(ZMP, std::string("zmp.ping\0", 9)) + "ok", "ok"},
      {"NEW-ENVIRON", sb(NEW_ENVIRON, bytes({0, 3}) + "USER" + bytes({1}) + "root") + "ok", "ok"},
      {"ENVIRON", sb(ENVIRON, bytes({0, 0}) + "TERM" + bytes({1}) + "x") + "ok", "ok"},
      {"CHARSET", sb(CHARSET, bytes({1}) + ";UTF-8") + "ok", "ok"},
      {"an unknown option", sb(200, "xy") + "ok", "ok"},
      {"option 255", sb(IAC, "xy") + "ok", "ok"},
      {"a doubled IAC inside a dropped one", sb(MSSP, bytes({1, IAC, IAC, SE, 2})) + "ok", "ok"},
      // What was asked for passes whole.
      {"a terminal type", "a" + terminalType("XTERM-256COLOR") + "b", "a" + terminalType("XTERM-256COLOR") + "b"},
      {"the longest terminal type kept", terminalType(std::string(kMaxTerminalType, 'T')),
       terminalType(std::string(kMaxTerminalType, 'T'))},
      {"a terminal type one byte longer", terminalType(std::string(kMaxTerminalType + 1, 'T')) + "ok",
       terminalType("") + "ok"},
      {"a terminal type of 10 KB", terminalType(std::string(10 * 1024, 'X')) + "ok", terminalType("") + "ok"},
      {"a terminal type of nothing at all", sb(TTYPE, "") + "ok", "ok"},
      {"a terminal type with a doubled IAC", terminalType(bytes({'a', IAC, IAC})), terminalType(bytes({'a', IAC, IAC}))},
      {"a window size with a doubled IAC", kNaws, kNaws},
      {"the largest window size", sb(NAWS, bytes({IAC, IAC, IAC, IAC, IAC, IAC, IAC, IAC})),
       sb(NAWS, bytes({IAC, IAC, IAC, IAC, IAC, IAC, IAC, IAC}))},
      {"a window size of three bytes", sb(NAWS, bytes({0, 80, 0})) + "ok", "ok"},
      {"a window size of five bytes", sb(NAWS, bytes({0, 80, 0, 25, 0})) + "ok", "ok"},
      {"a window size of five bytes, the last a doubled IAC", sb(NAWS, bytes({0, 80, 0, 25, IAC, IAC})) + "ok", "ok"},
      // A subnegotiation cut short by a command: the command counts.
      {"a window size cut by NOP", bytes({IAC, SB, NAWS, 0, 80, IAC, NOP}) + "!", bytes({IAC, NOP}) + "!"},
      {"MSSP cut by an interrupt", bytes({IAC, SB, MSSP, 1, 'v', IAC, IP}) + "!", bytes({IAC, IP}) + "!"},
      {"a compression start cut by a terminal type", bytes({IAC, SB, COMPRESS2}) + terminalType("ansi"),
       terminalType("ansi")},
      {"a terminal type cut by a compression start", bytes({IAC, SB, TTYPE, 0, 'a'}) + sb(COMPRESS2, "") + "z", "z"},
      // Everything else passes as it came.
      {"data with IAC IAC", bytes({'a', IAC, IAC, 'b'}), bytes({'a', IAC, IAC, 'b'})},
      {"negotiations", bytes({IAC, WILL, TTYPE, IAC, DO, COMPRESS2, IAC, WILL, NAWS}),
       bytes({IAC, WILL, TTYPE, IAC, DO, COMPRESS2, IAC, WILL, NAWS})},
      {"an option numbered as SB or IAC is no subnegotiation", bytes({IAC, DO, SB, 'x', IAC, WILL, IAC, 'y'}),
       bytes({IAC, DO, SB, 'x', IAC, WILL, IAC, 'y'})},
      {"commands", bytes({IAC, NOP, IAC, IP, IAC, BRK, IAC, SE, IAC, 0x20}),
       bytes({IAC, NOP, IAC, IP, IAC, BRK, IAC, SE, IAC, 0x20})},
      {"Enter as CR NUL and CR LF", std::string("\r\0\r\n", 4), std::string("\r\0\r\n", 4)},
  };
  return table;
}

TEST(TelnetFilter, PassesOnlyShortSubnegotiationsOfWhatWasAskedForAndEverythingElseAsItCame) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filtered(c.wire), c.passed);
  }
}

TEST(TelnetFilter, EveryCutOfTheReadsGivesTheSameOutput) {
  std::string all;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    for (std::size_t at = 0; at <= c.wire.size(); ++at) {
      EXPECT_EQ(filtered({c.wire.substr(0, at), c.wire.substr(at)}), c.passed) << "cut at " << at;
    }
    std::vector<std::string> oneByOne;
    for (const char byte : c.wire) oneByOne.emplace_back(1, byte);
    EXPECT_EQ(filtered(oneByOne), c.passed);
    // Ended, so the next case starts from plain data.
    if (c.name.find("never ends") == std::string::npos && c.name.find("no end") == std::string::npos) all += c.wire;
  }
  // All of them in a row, in reads of every length.
  const std::string whole = filtered(all);
  for (std::size_t length = 1; length <= 70; ++length) {
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < all.size(); at += length) reads.push_back(all.substr(at, length));
    EXPECT_EQ(filtered(reads), whole) << "reads of " << length;
  }
}

TEST(TelnetFilter, ASubnegotiationThatNeverEndsTakesEverythingAfterItAndHoldsNothing) {
  TelnetFilter filter;
  std::string out;
  filter.filter(bytes({IAC, SB, COMPRESS2}), {}, out);
  // A megabyte in reads as the terminal reads them, IAC IAC among them.
  const std::string read = std::string(4094, 'a') + bytes({IAC, IAC});
  for (int i = 0; i < 256; ++i) {
    filter.filter(read, {}, out);
    ASSERT_EQ(out, "");
    ASSERT_EQ(filter.held(), 0u);
  }
  filter.filter(bytes({IAC, SE}) + "ok", {}, out);
  EXPECT_EQ(out, "ok");
}

TEST(TelnetFilter, AnUnendedTerminalTypeIsHeldOnlyUpToItsBound) {
  TelnetFilter filter;
  std::string out;
  // Every byte an IAC, doubled: the most a kept subnegotiation holds.
  filter.filter(bytes({IAC, SB, TTYPE, IAC, IAC}), {}, out);
  for (std::size_t i = 0; i < kMaxTerminalType; ++i) filter.filter(bytes({IAC, IAC}), {}, out);
  filter.filter(bytes({IAC}), {}, out);
  EXPECT_EQ(filter.held(), TelnetFilter::kMaxHeld);
  EXPECT_EQ(out, "");
  // One more byte is too long a name: all of it dropped, nothing held, and
  // at its end an answer that names no type.
  filter.filter(bytes({IAC}), {}, out);
  EXPECT_EQ(filter.held(), 0u);
  filter.filter(bytes({IAC, SE}) + "ok", {}, out);
  EXPECT_EQ(out, terminalType("") + "ok");
}

}  // namespace
