#include "service/web_door.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "session/deadlines.h"
#include "session/line_writer.h"
#include "session/web_handshake.h"
#include "terminal/clock.h"

namespace {

using TimePoint = Clock::TimePoint;

// The request's head, or null with `why` set: more than the limit, the
// end of input or the deadline first, or bytes after it (a client must
// wait for the answer before it sends any).
std::optional<std::string> readHead(int fd, TimePoint deadline, std::string& why) {
  std::string arrived;
  for (;;) {
    const std::size_t end = upgradeHeadEnd(arrived);
    if (end != std::string::npos) {
      if (end == arrived.size()) return arrived;
      why = "bytes sent before the answer";
      return std::nullopt;
    }
    if (arrived.size() >= kUpgradeRequestLimit) {
      why = "a request of more than " + std::to_string(kUpgradeRequestLimit) + " bytes";
      return std::nullopt;
    }
    pollfd in = {fd, POLLIN, 0};
    const int ready = poll(&in, 1, pollTimeoutMs(deadline, systemClock().now()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      why = "no whole request within " + std::to_string(kUpgradePatience.count()) + " s";
      return std::nullopt;
    }
    char buffer[2048];
    const std::size_t room = std::min(sizeof buffer, kUpgradeRequestLimit + 1 - arrived.size());
    const ssize_t n = ready < 0 ? -1 : read(fd, buffer, room);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      why = "the connection ended before a whole request";
      return std::nullopt;
    }
    arrived.append(buffer, static_cast<std::size_t>(n));
  }
}

bool onUnixSocket(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.ss_family == AF_UNIX;
}

// What the caller still sends is read and dropped for a moment after the
// answer: a close with bytes unread would reset the connection, and the
// answer with it.
void lingerAfter(int in, int out) {
  shutdown(out, SHUT_WR);
  const TimePoint until = systemClock().now() + std::chrono::milliseconds(250);
  char buffer[4096];
  for (std::size_t dropped = 0; dropped < 64 * 1024;) {
    pollfd p = {in, POLLIN, 0};
    if (poll(&p, 1, pollTimeoutMs(until, systemClock().now())) <= 0) return;
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n <= 0) return;
    dropped += static_cast<std::size_t>(n);
  }
}

WebDoorAnswer refused(int in, int out, std::string reason, std::string why, const Peer& peer) {
  tellPlainly(out, refusalAnswer(reason == "origin" ? 403 : 400));
  lingerAfter(in, out);
  return WebDoorAnswer{false, std::move(reason), std::move(why), peer, false};
}

}  // namespace

WebDoorAnswer answerWebUpgrade(int in, int out, const std::vector<std::string>& origins, const Peer& socketPeer,
                               std::chrono::milliseconds patience) {
  const TimePoint deadline = systemClock().now() + patience;
  std::string why;
  const std::optional<std::string> head = readHead(in, deadline, why);
  std::optional<UpgradeRequest> request;
  if (head) request = parseUpgradeRequest(*head, why);
  if (!request) return refused(in, out, "request", why, socketPeer);

  WebDoorAnswer answer{true, {}, {}, socketPeer, false};
  // A UNIX socket that tells no peer is the front server's: the browser's
  // address is its word. Anywhere else the header is anyone's and ignored.
  if (socketPeer.address == "-" && onUnixSocket(in)) {
    if (!request->realIp || request->realIpRepeated || !isAddressText(*request->realIp)) {
      return refused(in, out, "request", "no single X-Real-IP address from the front server", socketPeer);
    }
    answer.peer = Peer{*request->realIp, "-"};
    answer.fromFront = true;
  }
  if (!request->origin || std::find(origins.begin(), origins.end(), *request->origin) == origins.end()) {
    const std::string told = request->origin ? "the origin " + *request->origin + " is not listed" : "no origin";
    return refused(in, out, "origin", told, answer.peer);
  }
  tellPlainly(out, upgradeAnswer(*request));
  return answer;
}
