#pragma once
// Which peers may put a PROXY header before a session: the balancers the
// operator names (--trusted-proxy), each an IPv4 or IPv6 address or a
// network as ADDRESS/BITS; loopback where none is named. An IPv4 peer on a
// dual-stack socket (::ffff:192.0.2.7) is its IPv4 address.

#include <string>
#include <string_view>
#include <vector>

// Whether `text` is an address or a network the option takes.
bool isProxySource(std::string_view text);

// Whether `peer` (an address as inet_ntop writes it) is one of `trusted`,
// each of which isProxySource; loopback alone for an empty list.
bool isTrustedProxy(std::string_view peer, const std::vector<std::string>& trusted);
