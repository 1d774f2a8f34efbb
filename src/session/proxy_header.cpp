#include "session/proxy_header.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::string_view kV1Start = "PROXY ";
constexpr std::string_view kV2Signature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::size_t kV2Fixed = 16;
// "PROXY UNKNOWN\r\n", the shortest of either version.
constexpr std::size_t kShortest = 15;

ProxyParse incomplete(std::size_t atLeast) { return {ProxyParse::State::Incomplete, atLeast, {}, {}}; }
ProxyParse invalid(std::string why) { return {ProxyParse::State::Invalid, 0, {}, std::move(why)}; }
ProxyParse complete(ProxyHeader header) { return {ProxyParse::State::Complete, 0, std::move(header), {}}; }

// Binary address bytes as text; `family` is AF_INET or AF_INET6.
std::string addressText(int family, const void* bytes) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  return inet_ntop(family, bytes, text.data(), text.size()) != nullptr ? std::string(text.data()) : std::string();
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    const std::size_t space = line.find(' ', at);
    out.push_back(line.substr(at, space - at));
    if (space == std::string_view::npos) return out;
    at = space + 1;
  }
}

// A port in decimal, 0 to 65535, without a leading zero.
bool isPort(std::string_view text) {
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return std::stoul(std::string(text)) <= 65535;
}

// The address in the family the line names, written back as inet_ntop
// writes it; empty when it is no such address.
std::string v1Address(std::string_view family, std::string_view text) {
  const int af = family == "TCP4" ? AF_INET : AF_INET6;
  std::array<unsigned char, 16> bytes{};
  if (text.size() >= INET6_ADDRSTRLEN || inet_pton(af, std::string(text).c_str(), bytes.data()) != 1) return {};
  return addressText(af, bytes.data());
}

// "PROXY TCP4 SRC DST SRCPORT DSTPORT", "PROXY TCP6 ...", or "PROXY UNKNOWN"
// and anything after it: without its CR LF.
ProxyParse v1Line(std::string_view line, std::size_t length) {
  ProxyHeader header;
  header.length = length;
  if (line == "PROXY UNKNOWN" || line.starts_with("PROXY UNKNOWN ")) return complete(header);
  const auto parts = words(line);
  if (parts.size() != 6 || (parts[1] != "TCP4" && parts[1] != "TCP6")) return invalid("a version 1 line of no known form");
  const std::string source = v1Address(parts[1], parts[2]);
  if (source.empty() || v1Address(parts[1], parts[3]).empty()) return invalid("a version 1 address that is none");
  if (!isPort(parts[4]) || !isPort(parts[5])) return invalid("a version 1 port that is none");
  header.source = ProxySource{source, std::string(parts[4])};
  return complete(header);
}

ProxyParse parseV1(std::string_view bytes) {
  const std::size_t end = bytes.find("\r\n");
  const std::string_view seen = bytes.substr(0, end);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const auto c = static_cast<unsigned char>(seen[i]);
    // A lone CR is allowed only as the last byte so far, its LF to come.
    const bool pendingCr = c == '\r' && i + 1 == seen.size() && end == std::string_view::npos;
    if ((c < 0x20 || c > 0x7E) && !pendingCr) return invalid("a version 1 line with a control byte");
  }
  if (end == std::string_view::npos) {
    if (bytes.size() >= kProxyV1MaxLength) return invalid("a version 1 line longer than 107 bytes");
    return incomplete(std::max(kShortest, bytes.size() + 1));
  }
  if (end + 2 > kProxyV1MaxLength) return invalid("a version 1 line longer than 107 bytes");
  return v1Line(seen, end + 2);
}

std::size_t bigEndian16(std::string_view bytes, std::size_t at) {
  return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 8 | static_cast<unsigned char>(bytes[at + 1]);
}

// The extras after the addresses, each a type, a 16-bit length and its
// bytes, must fill the block exactly.
bool extrasFit(std::string_view block, std::size_t at) {
  while (at < block.size()) {
    if (block.size() - at < 3) return false;
    at += 3 + bigEndian16(block, at + 1);
  }
  return at == block.size();
}

// The block after the fixed 16 bytes of a PROXY command.
ProxyParse v2Proxy(unsigned familyByte, std::string_view block, ProxyHeader header) {
  const unsigned family = familyByte >> 4, transport = familyByte & 0x0F;
  constexpr std::size_t kAddressSizes[] = {0, 12, 36, 216};  // unspecified, IPv4, IPv6, UNIX
  const std::size_t addresses = kAddressSizes[family];
  // An unspecified family says nothing of what follows: all of it is skipped.
  if (family == 0) return complete(header);
  if (block.size() < addresses) return invalid("a version 2 block shorter than its addresses");
  if (!extrasFit(block, addresses)) return invalid("a version 2 extra that overruns its block");
  const bool stream = transport == 1;
  if (stream && family == 1) header.source = ProxySource{addressText(AF_INET, block.data()), std::to_string(bigEndian16(block, 8))};
  if (stream && family == 2) header.source = ProxySource{addressText(AF_INET6, block.data()), std::to_string(bigEndian16(block, 32))};
  return complete(header);
}

ProxyParse parseV2(std::string_view bytes) {
  if (bytes.size() > 12) {
    const auto versionCommand = static_cast<unsigned char>(bytes[12]);
    if (versionCommand >> 4 != 2) return invalid("a version 2 signature of another version");
    if ((versionCommand & 0x0F) > 1) return invalid("a version 2 command of no known kind");
  }
  if (bytes.size() > 13) {
    const auto familyByte = static_cast<unsigned char>(bytes[13]);
    if (familyByte >> 4 > 3 || (familyByte & 0x0F) > 2) return invalid("a version 2 family of no known kind");
  }
  if (bytes.size() < kV2Fixed) return incomplete(kV2Fixed);
  const std::size_t block = bigEndian16(bytes, 14);
  if (block > kProxyV2MaxBlock) return invalid("a version 2 header longer than " + std::to_string(kProxyV2MaxBlock + kV2Fixed) + " bytes");
  const std::size_t length = kV2Fixed + block;
  if (bytes.size() < length) return incomplete(length);
  ProxyHeader header;
  header.length = length;
  if ((static_cast<unsigned char>(bytes[12]) & 0x0F) == 0) {
    header.command = ProxyHeader::Command::Local;
    return complete(header);
  }
  return v2Proxy(static_cast<unsigned char>(bytes[13]), bytes.substr(kV2Fixed, block), header);
}

// Whether `bytes` so far begin as `start` does, however few they are.
bool beginsAs(std::string_view bytes, std::string_view start) {
  const std::size_t n = std::min(bytes.size(), start.size());
  return bytes.substr(0, n) == start.substr(0, n);
}

}  // namespace

ProxyParse parseProxyHeader(std::string_view bytes) {
  if (bytes.empty()) return incomplete(kShortest);
  if (beginsAs(bytes, kV1Start)) return bytes.size() < kV1Start.size() ? incomplete(kShortest) : parseV1(bytes);
  if (beginsAs(bytes, kV2Signature)) return bytes.size() < kV2Signature.size() ? incomplete(kV2Fixed) : parseV2(bytes);
  return invalid("no PROXY header");
}
