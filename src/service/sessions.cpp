#include "service/sessions.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>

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

SessionLimits limitsFor(const CommandLine& line, const char* sshConnection) {
  if (!isNetworkSession(line, sshConnection)) return {};
  return SessionLimits{kNetworkQueueLimit, std::chrono::minutes(line.idleMinutes),
                       std::chrono::minutes(line.sessionMinutes.value_or(kNetworkSessionMinutes))};
}

std::unique_ptr<UnixTerminal> openProcessTerminal(std::string& error, const SessionLimits& limits) {
  if (!descriptorsLeft(error)) return nullptr;
  auto transport = PtyTransport::open(STDIN_FILENO, STDOUT_FILENO, error);
  if (!transport) return nullptr;
  return UnixTerminal::open(Line{STDIN_FILENO, STDOUT_FILENO}, std::move(transport), processDisplayRules(), limits,
                            error);
}

std::unique_ptr<UnixTerminal> openTelnetSession(std::string& error, const SessionLimits& limits) {
  if (!descriptorsLeft(error)) return nullptr;
  // Nagle's wait would hold each frame for the client's delayed
  // acknowledgement. The socket is this session's own here; elsewhere (not
  // a TCP socket) the call fails and nothing changes.
  const int on = 1;
  setsockopt(STDOUT_FILENO, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return UnixTerminal::open(Line{STDIN_FILENO, STDOUT_FILENO}, std::make_unique<TelnetTransport>(),
                            clientDisplayRules(processEnvironment()), limits, error);
}
