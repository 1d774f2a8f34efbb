// The PROXY header's parser on the headers balancers send and on hostile
// ones. Each wire is read as the socket reader reads it, the bytes the
// parser asks for at a time, with the applicant's telnet behind the header:
// a valid header is taken whole and not a byte of what follows.

#include "session/proxy_header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using State = ProxyParse::State;
using Command = ProxyHeader::Command;

const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);
// What an applicant's client sends first, after the header.
const std::string kTelnet = "\xff\xfd\x18\xff\xfb\x1f";

std::string be16(std::size_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }

// A version 2 header: command and family bytes, then the block.
std::string v2(char command, char family, const std::string& block) {
  return kSignature + command + family + be16(block.size()) + block;
}

const std::string kIpv4Block = std::string("\xc0\x00\x02\x07\xc6\x33\x64\x01", 8) + be16(40000) + be16(2323);
const std::string kIpv6Block = std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x07" +
                               std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01" + be16(51000) +
                               be16(2323);
// A type, a length, the value: the unique id and a no-op of padding.
const std::string kExtras = std::string("\x05", 1) + be16(4) + "abcd" + std::string("\x04", 1) + be16(3) + "pad";

// The parser fed as the reader feeds it: the bytes it is sure the header
// still has, until a verdict. `taken` is how many bytes of `wire` it read.
ProxyParse readAsTheDoor(const std::string& wire, std::size_t& taken) {
  std::string bytes;
  for (int reads = 0; reads < 5000; ++reads) {
    const ProxyParse parse = parseProxyHeader(bytes);
    if (parse.state != State::Incomplete) {
      taken = bytes.size();
      return parse;
    }
    EXPECT_GT(parse.atLeast, bytes.size()) << "an incomplete header asks for nothing more";
    if (bytes.size() == wire.size()) break;
    bytes += wire.substr(bytes.size(), parse.atLeast - bytes.size());
  }
  taken = bytes.size();
  return parseProxyHeader(bytes);
}

struct Case {
  std::string name;
  std::string wire;  // the applicant's bytes follow where the header is whole
  State state;
  Command command = Command::Proxy;
  std::optional<std::string> address = std::nullopt;  // the applicant's, when the header names one
  std::string port = "";
};

TEST(ProxyHeader, ReadsExactlyTheHeaderAndNamesTheApplicant) {
  const std::string longest = "PROXY TCP6 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff 65535 65535\r\n";
  // The longest address line, and the longest of all, which only UNKNOWN reaches.
  ASSERT_EQ(longest.size(), 104u);
  const std::string longestUnknown = "PROXY UNKNOWN " + std::string(kProxyV1MaxLength - 16, 'x') + "\r\n";
  const Case cases[] = {
      {"v1 IPv4", "PROXY TCP4 192.0.2.7 198.51.100.1 40000 2323\r\n", State::Complete, Command::Proxy, "192.0.2.7", "40000"},
      {"v1 IPv6, written back as inet_ntop writes it", "PROXY TCP6 2001:DB8:0:0::7 2001:db8::1 0 2323\r\n",
       State::Complete, Command::Proxy, "2001:db8::7", "0"},
      {"v1 at its longest", longest, State::Complete, Command::Proxy, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "65535"},
      {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", State::Complete},
      {"v1 UNKNOWN at the longest", longestUnknown, State::Complete},
      {"v1 UNKNOWN with what follows it ignored", "PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n", State::Complete},
      {"v2 IPv4", v2('\x21', '\x11', kIpv4Block), State::Complete, Command::Proxy, "192.0.2.7", "40000"},
      {"v2 IPv6", v2('\x21', '\x21', kIpv6Block), State::Complete, Command::Proxy, "2001:db8::7", "51000"},
      {"v2 extras skipped", v2('\x21', '\x11', kIpv4Block + kExtras), State::Complete, Command::Proxy, "192.0.2.7", "40000"},
      {"v2 LOCAL, its block ignored", v2('\x20', '\x00', "whatever"), State::Complete, Command::Local},
      {"v2 unspecified family", v2('\x21', '\x00', "xyz"), State::Complete},
      {"v2 UNIX addresses name no address", v2('\x21', '\x31', std::string(216, '/')), State::Complete},
      {"v2 IPv4 over datagrams names none", v2('\x21', '\x12', kIpv4Block), State::Complete},
      {"garbage", "GET / HTTP/1.1\r\n", State::Invalid},
      {"telnet without a header", kTelnet, State::Invalid},
      {"v1 lower case", "proxy TCP4 192.0.2.7 198.51.100.1 40000 2323\r\n", State::Invalid},
      {"v1 with two spaces", "PROXY TCP4  192.0.2.7 198.51.100.1 40000 2323\r\n", State::Invalid},
      {"v1 of an unknown protocol", "PROXY UDP4 192.0.2.7 198.51.100.1 40000 2323\r\n", State::Invalid},
      {"v1 IPv6 address as TCP4", "PROXY TCP4 2001:db8::7 2001:db8::1 40000 2323\r\n", State::Invalid},
      {"v1 address out of range", "PROXY TCP4 192.0.2.256 198.51.100.1 40000 2323\r\n", State::Invalid},
      {"v1 port out of range", "PROXY TCP4 192.0.2.7 198.51.100.1 65536 2323\r\n", State::Invalid},
      {"v1 port with a leading zero", "PROXY TCP4 192.0.2.7 198.51.100.1 040000 2323\r\n", State::Invalid},
      {"v1 a field short", "PROXY TCP4 192.0.2.7 198.51.100.1 40000\r\n", State::Invalid},
      {"v1 ended by LF alone", "PROXY TCP4 192.0.2.7 198.51.100.1 40000 2323\n" + kTelnet, State::Invalid},
      {"v1 with a NUL", std::string("PROXY TCP4 192.0.2.7\0 198.51.100.1 40000 2323\r\n", 47), State::Invalid},
      {"v1 over-long", "PROXY UNKNOWN " + std::string(120, 'x') + "\r\n", State::Invalid},
      {"v1 one byte over", "PROXY UNKNOWN x" + longestUnknown.substr(14), State::Invalid},
      {"v2 of version 1", v2('\x11', '\x11', kIpv4Block), State::Invalid},
      {"v2 unknown command", v2('\x22', '\x11', kIpv4Block), State::Invalid},
      {"v2 unknown family", v2('\x21', '\x41', kIpv4Block), State::Invalid},
      {"v2 unknown transport", v2('\x21', '\x13', kIpv4Block), State::Invalid},
      {"v2 block shorter than IPv4", v2('\x21', '\x11', kIpv4Block.substr(0, 11)), State::Invalid},
      {"v2 block shorter than IPv6", v2('\x21', '\x21', kIpv4Block), State::Invalid},
      {"v2 extra overrunning its block", v2('\x21', '\x11', kIpv4Block + std::string("\x05", 1) + be16(9) + "abc"), State::Invalid},
      {"v2 extra cut in its length", v2('\x21', '\x11', kIpv4Block + std::string("\x05\x00", 2)), State::Invalid},
      {"v2 over-long", kSignature + "\x21\x11" + be16(kProxyV2MaxBlock + 1) + kIpv4Block, State::Invalid},
      {"v2 signature broken", "\r\n\r\n\r\n" + kTelnet, State::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t taken = 0;
    const ProxyParse parse = readAsTheDoor(c.wire + kTelnet, taken);
    ASSERT_EQ(parse.state, c.state) << parse.why;
    if (c.state == State::Invalid) {
      EXPECT_FALSE(parse.why.empty());
      EXPECT_LE(taken, std::max(c.wire.size(), kProxyV1MaxLength)) << "garbage read on";
      continue;
    }
    EXPECT_EQ(taken, c.wire.size()) << "the header read, and not a byte more";
    EXPECT_EQ(parse.header.length, c.wire.size());
    EXPECT_EQ(parse.header.command, c.command);
    ASSERT_EQ(parse.header.source.has_value(), c.address.has_value());
    if (c.address) {
      EXPECT_EQ(parse.header.source->address, *c.address);
      EXPECT_EQ(parse.header.source->port, c.port);
    }
  }
}

// However the network cuts a valid header, every prefix of it is
// incomplete, and none asks for more than the header holds.
TEST(ProxyHeader, EveryCutOfAHeaderWaitsForTheRest) {
  const std::string headers[] = {
      "PROXY TCP4 192.0.2.7 198.51.100.1 40000 2323\r\n",
      "PROXY UNKNOWN\r\n",
      v2('\x21', '\x21', kIpv6Block + kExtras),
      v2('\x20', '\x00', ""),
  };
  for (const std::string& header : headers) {
    for (std::size_t cut = 0; cut < header.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << header.substr(0, 20) << " cut at " << cut);
      const ProxyParse parse = parseProxyHeader(std::string_view(header).substr(0, cut));
      ASSERT_EQ(parse.state, State::Incomplete) << parse.why;
      EXPECT_GT(parse.atLeast, cut);
      EXPECT_LE(parse.atLeast, header.size());
    }
    EXPECT_EQ(parseProxyHeader(header).state, State::Complete);
  }
}

// A header that cannot be one is known from its first byte, a v2 header too
// long from its length: neither waits for the rest.
TEST(ProxyHeader, GarbageIsRefusedAtItsFirstWrongByte) {
  const struct {
    std::string bytes;
  } cases[] = {{"G"}, {"PROXY_"}, {"\r\n\r\nX"}, {kSignature + "\x31"}, {kSignature + "\x21\x51"},
               {kSignature + "\x21\x11\xff\xff"}, {"PROXY TCP4 \x01"}, {"PROXY TCP4\r\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(parseProxyHeader(c.bytes).state, State::Invalid);
  }
}

}  // namespace
