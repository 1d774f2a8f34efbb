#include "service/proxy_door.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service/trusted_proxies.h"
#include "session/deadlines.h"
#include "session/proxy_header.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `fd` to be readable until `deadline`: false when it is not.
bool readable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, pollTimeoutMs(deadline, Clock::now()));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

constexpr const char* kUntrusted = "a peer that is no trusted proxy";

ProxyDoor refused(std::string why) {
  ProxyDoor door;
  door.why = std::move(why);
  return door;
}

// Whether the connection ends after the header before long: the balancer's
// health check. Data, or nothing for a while, is an applicant's session.
bool endsSoon(int fd, Clock::time_point deadline) {
  if (!readable(fd, std::min(deadline, Clock::now() + kHealthCheckPatience))) return false;
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
}

ProxyDoor verdictOf(int fd, const ProxyHeader& header, const Peer& socketPeer, Clock::time_point deadline) {
  ProxyDoor door;
  door.verdict = ProxyDoor::Verdict::Pass;
  door.peer = socketPeer;
  door.via = "-";
  if (header.command == ProxyHeader::Command::Local) {
    if (endsSoon(fd, deadline)) door.verdict = ProxyDoor::Verdict::HealthCheck;
  } else if (header.source) {
    door.peer = Peer{header.source->address, header.source->port};
    door.via = socketPeer.address;
  }
  return door;
}

// The header as it arrives, within the patience.
ProxyDoor readHeader(int fd, const Peer& socketPeer) {
  const Clock::time_point deadline = Clock::now() + kProxyHeaderPatience;
  std::string bytes;
  // Each read brings a byte at least, and the header is bounded.
  for (std::size_t reads = 0; reads <= kProxyV1MaxLength + kProxyV2MaxBlock; ++reads) {
    const ProxyParse parse = parseProxyHeader(bytes);
    if (parse.state == ProxyParse::State::Invalid) return refused(parse.why);
    if (parse.state == ProxyParse::State::Complete) return verdictOf(fd, parse.header, socketPeer, deadline);
    if (!readable(fd, deadline)) return refused("no whole PROXY header within " + std::to_string(kProxyHeaderPatience.count()) + " s");
    // What the header is at least long: never a byte of what follows it.
    char buffer[kProxyV1MaxLength + kProxyV2MaxBlock + 16];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, parse.atLeast - bytes.size()));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return refused(std::string("the connection failed: ") + std::strerror(errno));
    if (n == 0) return refused(bytes.empty() ? "no PROXY header: the connection ended" : "the connection ended within the PROXY header");
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return refused("no PROXY header");
}

}  // namespace

ProxyDoor readProxyHeader(int fd, const Peer& socketPeer, const std::vector<std::string>& trusted) {
  // A balancer's health check may reset its connection before the peer is
  // looked up: one whose peer is gone is heard out, and refused unless it
  // was the check.
  const bool peerGone = socketPeer.address == "-";
  if (!peerGone && !isTrustedProxy(socketPeer.address, trusted)) return refused(kUntrusted);
  ProxyDoor door = readHeader(fd, socketPeer);
  if (peerGone && door.verdict == ProxyDoor::Verdict::Pass) return refused(kUntrusted);
  return door;
}

std::optional<int> passProxyDoor(int fd, const CommandLine& line, SessionReport& report) {
  const ProxyDoor door = readProxyHeader(fd, report.peer(), line.trustedProxies);
  switch (door.verdict) {
    case ProxyDoor::Verdict::Pass:
      report.peer(door.peer);
      report.via(door.via);
      return std::nullopt;
    case ProxyDoor::Verdict::HealthCheck: return 0;
    case ProxyDoor::Verdict::Refused: break;
  }
  report.turnedAway("proxy-header", door.why);
  return 1;
}
