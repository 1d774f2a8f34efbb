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
  return SessionLimits{kNetworkQueueLimit, std::chrono::minutes(line.idleMinutes)};
}

std::unique_ptr<UnixTerminal> openProcessTerminal(std::string& error, const SessionLimits& limits) {
  auto transport = PtyTransport::open(STDIN_FILENO, STDOUT_FILENO, error);
  if (!transport) return nullptr;
  DisplayRules rules;
  rules.environment = [](std::string_view) { return processEnvironment(); };
  rules.readTerminfo = true;
  rules.mayAsk = true;
  return UnixTerminal::open(Line{STDIN_FILENO, STDOUT_FILENO}, std::move(transport), std::move(rules), limits, error);
}

std::unique_ptr<UnixTerminal> openTelnetSession(std::string& error, const SessionLimits& limits) {
  // Nagle's wait would hold each frame for the client's delayed
  // acknowledgement. The socket is this session's own here; elsewhere (not
  // a TCP socket) the call fails and nothing changes.
  const int on = 1;
  setsockopt(STDOUT_FILENO, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // No terminfo: the name is the client's word. A terminal the name leaves
  // open is asked its encoding and colours; a BBS terminal (CP437) would
  // show a question as text and is asked nothing.
  DisplayRules rules;
  rules.environment = [operatorEnv = processEnvironment()](std::string_view terminalType) {
    return clientEnvironment(terminalType, operatorEnv);
  };
  rules.mayAsk = true;
  rules.probeEncoding = true;
  return UnixTerminal::open(Line{STDIN_FILENO, STDOUT_FILENO}, std::make_unique<TelnetTransport>(), std::move(rules),
                            limits, error);
}
