/*
 * Decides whether a peer's address lies in one of the listed sources. Peer and source both go
 * through parseAddress into 16 bytes, so a match is a comparison of leading bits whatever the
 * family. Each check parses its sources anew, and one that does not parse matches nothing.
 */
#include "service/trusted_proxies.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace {

// An address as 16 bytes, IPv4 mapped into IPv6 as a dual-stack socket
// shows it, so either spelling of one peer is the same bytes.
using Address = std::array<unsigned char, 16>;

struct Network {
  Address address{};
  int bits = 128;
};

std::optional<Address> parseAddress(std::string_view text) {
  // INET6_ADDRSTRLEN counts the terminating null, so text of that length is no address; the copy
  // gives inet_pton the terminated string it needs.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string copy(text);
  Address address{};
  if (inet_pton(AF_INET6, copy.c_str(), address.data()) == 1) return address;
  address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (inet_pton(AF_INET, copy.c_str(), address.data() + 12) == 1) return address;
  return std::nullopt;
}

bool isMappedIpv4(std::string_view text) { return text.find(':') == std::string_view::npos; }

// "ADDRESS" or "ADDRESS/BITS", the bits counted in the address's own family.
std::optional<Network> parseNetwork(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::string_view address = text.substr(0, slash);
  const auto parsed = parseAddress(address);
  if (!parsed) return std::nullopt;
  const int familyBits = isMappedIpv4(address) ? 32 : 128;
  Network network{*parsed, 128};
  if (slash == std::string_view::npos) return network;
  const std::string_view bits = text.substr(slash + 1);
  const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), network.bits);
  if (bits.empty() || error != std::errc{} || end != bits.data() + bits.size()) return std::nullopt;
  if (network.bits < 0 || network.bits > familyBits) return std::nullopt;
  network.bits += 128 - familyBits;
  return network;
}

bool contains(const Network& network, const Address& address) {
  for (int bit = 0; bit < network.bits; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((network.address[bit / 8] & mask) != (address[bit / 8] & mask)) return false;
  }
  return true;
}

}  // namespace

bool isProxySource(std::string_view text) { return parseNetwork(text).has_value(); }

bool isTrustedProxy(std::string_view peer, const std::vector<std::string>& trusted) {
  const auto address = parseAddress(peer);
  if (!address) return false;
  static const std::vector<std::string> kLoopback = {"127.0.0.0/8", "::1"};
  const auto& sources = trusted.empty() ? kLoopback : trusted;
  return std::any_of(sources.begin(), sources.end(), [&](const std::string& source) {
    const auto network = parseNetwork(source);
    return network && contains(*network, *address);
  });
}
