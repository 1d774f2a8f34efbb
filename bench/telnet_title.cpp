/*
 * Plays a terminal's side of a telnet session over a loopback socket while recording what the
 * server sent. Every read takes the same path: the raw bytes are recorded, the telnet client turns
 * them into screen data and replies, the screen is fed the new data, and queries found in it are
 * answered before the caller's condition is asked. The count of bytes sent ties the two directions
 * together, as it marks where a recorded piece begins.
 */
#include "telnet_title.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "console/screen.h"
#include "raw_telnet.h"

namespace bench {

int connectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

namespace {

// Reads with no send between them share a piece. Reads of 10 and 20 bytes, a 6-byte reply, then 5
// bytes give two pieces: 30 bytes at 0 and 5 at 6.
void keep(Exchange& exchange, std::string_view bytes) {
  exchange.received += bytes;
  if (exchange.pieces.empty() || exchange.pieces.back().sentBefore != exchange.sent) {
    exchange.pieces.push_back({exchange.sent, std::string()});
  }
  exchange.pieces.back().bytes += bytes;
}

}  // namespace

bool readSocketUntil(int fd, const std::function<bool(std::string_view bytes)>& take) {
  using Clock = std::chrono::steady_clock;
  // Set once for the whole read, so a peer that trickles bytes cannot extend it.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  char buffer[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted wait goes back to the deadline test, which decides.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    if (take(std::string_view(buffer, static_cast<std::size_t>(n)))) return true;
  }
}

bool readAsTerminal(int fd, const std::string& terminalType, Exchange& exchange,
                    const std::function<bool(const VtScreen&, const Exchange&)>& done) {
  RawTelnet telnet(terminalType, kCols, kRows);
  VtScreen screen;
  std::string data, reply;
  bool reported = false;
  bool attributed = false;
  bool failed = false;
  return readSocketUntil(fd, [&](std::string_view bytes) {
    keep(exchange, bytes);
    // The data accumulates so that a query split across two reads is still found; the screen gets
    // just the new part.
    const std::size_t before = data.size();
    telnet.received(bytes, data, reply);
    screen.feed(std::string_view(data).substr(before));
    // As a terminal does: where the cursor stands once what came before the
    // question is shown.
    if (!reported && data.find("\x1b[6n") != std::string::npos) {
      reply += "\x1b[" + std::to_string(screen.row()) + ";" + std::to_string(screen.col()) + "R";
      reported = true;
    }
    // The device attributes, which every terminal answers and the first
    // frame waits for; no colour read back, no identity: the type stands.
    if (!attributed && data.find("\x1b[c") != std::string::npos) {
      reply += "\x1b[?1;2c";
      attributed = true;
    }
    if (!reply.empty()) {
      // A send cut short ends the read as a closed peer does.
      if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) {
        // Returning true merely stops the loop; this flag turns the result into false.
        failed = true;
        return true;
      }
      exchange.sent += reply.size();
      reply.clear();
    }
    return done(screen, exchange);
  }) && !failed;
}

}  // namespace bench
