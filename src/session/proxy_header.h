#pragma once
// The header a TCP balancer puts before the bytes it forwards, naming the
// connection it took: version 1 as one text line ("PROXY TCP4 192.0.2.7
// 198.51.100.1 40000 2323\r\n"), version 2 as a binary block (a 12-byte
// signature, command, family, length, addresses, then type-length-value
// extras, which are skipped). Pure: bytes in, a verdict out.
//
// The reader asks `parse` what it has so far; until the header is whole the
// answer says how many bytes it has at least, so the reader can take exactly
// those and never a byte of what follows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct ProxySource {
  std::string address;  // as inet_ntop writes it
  std::string port;     // decimal
};

struct ProxyHeader {
  // Proxy: a forwarded connection, `source` its client where the header
  // names one of IPv4 or IPv6 (else the balancer's own peer stands).
  // Local: the balancer speaking for itself, as its health check does.
  enum class Command { Proxy, Local };
  Command command = Command::Proxy;
  std::optional<ProxySource> source;
  std::size_t length = 0;  // the header's bytes, all of them read
};

struct ProxyParse {
  enum class State { Incomplete, Complete, Invalid };
  State state = State::Incomplete;
  std::size_t atLeast = 0;  // Incomplete: the header is at least this long
  ProxyHeader header;       // Complete
  std::string why;          // Invalid: one line
};

// The longest version 1 line, CR LF included, as the protocol bounds it.
inline constexpr std::size_t kProxyV1MaxLength = 107;
// A version 2 header's block after its 16 fixed bytes: the protocol allows
// 64 KiB, but addresses and the usual extras take a few hundred bytes.
inline constexpr std::size_t kProxyV2MaxBlock = 4096;

// The verdict on the first bytes of a connection. Garbage is Invalid as soon
// as its first bytes show it, an over-long header as soon as its length does.
ProxyParse parseProxyHeader(std::string_view bytes);
