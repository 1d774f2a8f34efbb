#include "service/sessions.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <string_view>

#include "service/display_rules.h"
#include "session/line_writer.h"
#include "session/pty_transport.h"
#include "session/telnet_transport.h"

namespace {

// Descriptors a run opens beside the three it is given: the pipe that wakes
// its loop for a signal (two, all along), and one at a time for the terminfo
// entry at the start, the application file while a form is filled in, and
// its directory synced after the commit.
constexpr int kDescriptorsARunOpens = 3;

// Whether the limit on open files leaves a run the descriptors it opens;
// else why not, in `error`. Asked before anything is opened, so that a run
// is not refused halfway, at a form, for want of one.
bool descriptorsLeft(std::string& error) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
  // The scan ends at the third free one, within the first few but where
  // nearly all are taken.
  const int highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
  int free = 0;
  for (int fd = 0; fd < highest && free < kDescriptorsARunOpens; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) ++free;
  }
  if (free >= kDescriptorsARunOpens) return true;
  error = "too many open files: the limit on open files (ulimit -n) is " + std::to_string(highest) + " and leaves " +
          std::to_string(free) + " free, a run needs " + std::to_string(kDescriptorsARunOpens);
  return false;
}

}  // namespace

SessionLimits limitsFor(const CommandLine& line) {
  if (!isNetworkSession(line)) return {};
  return SessionLimits{kNetworkQueueLimit, std::chrono::minutes(line.idleMinutes),
                       std::chrono::minutes(line.sessionMinutes.value_or(kNetworkSessionMinutes))};
}

std::unique_ptr<Session> openProcessTerminal(std::string& error, const SessionLimits& limits) {
  if (!descriptorsLeft(error)) return nullptr;
  auto transport = PtyTransport::open(STDIN_FILENO, STDOUT_FILENO, error);
  if (!transport) return nullptr;
  return Session::open(Descriptors{STDIN_FILENO, STDOUT_FILENO}, std::move(transport), processDisplayRules(), limits,
                       error);
}

std::unique_ptr<Session> openConnectionSession(std::unique_ptr<Transport> (*makeTransport)(), std::string& error,
                                               const SessionLimits& limits) {
  if (!descriptorsLeft(error)) return nullptr;
  // Nagle's wait would hold each frame for the client's delayed
  // acknowledgement. The socket is this session's own here; elsewhere (not
  // a TCP socket) the call fails and nothing changes.
  const int on = 1;
  setsockopt(STDOUT_FILENO, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return Session::open(Descriptors{STDIN_FILENO, STDOUT_FILENO}, makeTransport(),
                       clientDisplayRules(processEnvironment()), limits, error);
}

std::unique_ptr<Session> openTelnetSession(std::string& error, const SessionLimits& limits) {
  return openConnectionSession([]() -> std::unique_ptr<Transport> { return std::make_unique<TelnetTransport>(); },
                               error, limits);
}

bool isStreamSocket(long long fd) {
  if (fd < 0 || fd > INT_MAX) return false;
  struct stat status {};
  if (fstat(static_cast<int>(fd), &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

SessionLimits doorLimits(SessionLimits limits, const DoorInfo& door) {
  if (door.timeLeft) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*door.timeLeft);
    limits.whole = limits.whole.count() > 0 ? std::min(limits.whole, left) : left;
  }
  return limits;
}

std::optional<DoorInfo> readDoorDropFile(const std::string& dropFile, std::string& error) {
  std::optional<DoorInfo> door = readDoor32(dropFile, error);
  if (door && door->comm == DoorInfo::Comm::Serial) {
    error = "a serial line (DOOR32.SYS comm type 1) is not supported: the board must give a telnet "
            "socket (2) or standard input and output (0)";
    return std::nullopt;
  }
  return door;
}

namespace {

bool onCallersSocket(const DoorInfo& door) { return door.comm == DoorInfo::Comm::Telnet && isStreamSocket(door.handle); }

}  // namespace

Descriptors doorLine(const DoorInfo& door) {
  if (!onCallersSocket(door)) return {STDIN_FILENO, STDOUT_FILENO};
  const int fd = static_cast<int>(door.handle);
  return {fd, fd};
}

std::unique_ptr<Session> openDoorSession(const DoorInfo& door, const SessionLimits& limits, std::string& error) {
  const SessionLimits doorLimited = doorLimits(limits, door);
  const Descriptors line = doorLine(door);
  if (onCallersSocket(door)) {
    // The board has negotiated the connection; it stays the board's, so
    // nothing here sets its flags or options (no TCP_NODELAY as --telnet
    // sets on a connection of its own).
    return Session::open(line, std::make_unique<TelnetTransport>(TelnetTransport::Start::Negotiated),
                         doorConnectionDisplayRules(processEnvironment()), doorLimited, error);
  }
  // No shell of the caller's would continue a stopped door.
  auto transport = PtyTransport::open(STDIN_FILENO, STDOUT_FILENO, error, false);
  if (!transport) return nullptr;
  return Session::open(line, std::move(transport), doorTerminalDisplayRules(), doorLimited, error);
}
