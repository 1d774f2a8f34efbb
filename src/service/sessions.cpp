#include "service/sessions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "session/pty_transport.h"
#include "session/telnet_transport.h"

SessionLimits limitsFor(const CommandLine& line, const char* sshConnection) {
  if (!isNetworkSession(line, sshConnection)) return {};
  return SessionLimits{kNetworkQueueLimit, std::chrono::minutes(line.idleMinutes),
                       std::chrono::minutes(line.sessionMinutes.value_or(kNetworkSessionMinutes))};
}

std::unique_ptr<UnixTerminal> openProcessTerminal(std::string& error, const SessionLimits& limits) {
  auto transport = PtyTransport::open(STDIN_FILENO, STDOUT_FILENO, error);
  if (!transport) return nullptr;
  return UnixTerminal::open(Line{STDIN_FILENO, STDOUT_FILENO}, std::move(transport), processDisplayRules(), limits,
                            error);
}

std::unique_ptr<UnixTerminal> openTelnetSession(std::string& error, const SessionLimits& limits) {
  // Nagle's wait would hold each frame for the client's delayed
  // acknowledgement. The socket is this session's own here; elsewhere (not
  // a TCP socket) the call fails and nothing changes.
  const int on = 1;
  setsockopt(STDOUT_FILENO, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return UnixTerminal::open(Line{STDIN_FILENO, STDOUT_FILENO}, std::make_unique<TelnetTransport>(),
                            clientDisplayRules(processEnvironment()), limits, error);
}
