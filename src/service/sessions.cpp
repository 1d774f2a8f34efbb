#include "service/sessions.h"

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
  // No terminfo, and no question to the terminal: the name is the client's
  // word, and a BBS terminal may show a question as text.
  DisplayRules rules;
  rules.environment = [operatorEnv = processEnvironment()](std::string_view terminalType) {
    return clientEnvironment(terminalType, operatorEnv);
  };
  return UnixTerminal::open(Line{STDIN_FILENO, STDOUT_FILENO}, std::make_unique<TelnetTransport>(), std::move(rules),
                            limits, error);
}
