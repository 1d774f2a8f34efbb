// The PROXY header's parser on arbitrary first bytes of a connection, fed as
// the socket reader feeds it: the bytes it is sure the header still has, at
// a time. Checked: an incomplete verdict always asks for more and never past
// the longest header; a complete one is exactly as long as what was read,
// names a port of 0 to 65535 and an address that reads back as one; the
// same bytes in one piece give the same verdict; a refusal says why in one
// printable line.

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/proxy_header.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "proxy header: %s\n", what);
  std::abort();
}

void expectSource(const ProxySource& source) {
  unsigned char bytes[16];
  const int family = source.address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  if (inet_pton(family, source.address.c_str(), bytes) != 1) fail("a source that is no address");
  if (source.port.empty() || source.port.size() > 5 || std::stoul(source.port) > 65535) fail("a port out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view wire(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kLongest = 16 + kProxyV2MaxBlock;
  std::string bytes;
  ProxyParse parse = parseProxyHeader(bytes);
  for (std::size_t reads = 0; parse.state == ProxyParse::State::Incomplete && bytes.size() < wire.size(); ++reads) {
    if (reads > kLongest) fail("more reads than the longest header's bytes");
    if (parse.atLeast <= bytes.size() || parse.atLeast > kLongest) fail("an incomplete header's length out of bounds");
    bytes += wire.substr(bytes.size(), parse.atLeast - bytes.size());
    parse = parseProxyHeader(bytes);
  }
  const ProxyParse whole = parseProxyHeader(bytes);
  if (whole.state != parse.state || whole.why != parse.why) fail("the same bytes, another verdict");
  if (parse.state == ProxyParse::State::Complete) {
    if (parse.header.length != bytes.size()) fail("a header read past its end");
    if (parse.header.source) expectSource(*parse.header.source);
  }
  if (parse.state == ProxyParse::State::Invalid) {
    if (parse.why.empty()) fail("a refusal without a reason");
    for (const char c : parse.why) {
      if (c < 0x20 || c > 0x7E) fail("a reason that is not printable ASCII");
    }
  }
  return 0;
}
