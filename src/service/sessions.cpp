#include "service/sessions.h"

#include <unistd.h>

#include <chrono>

#include "session/pty_transport.h"
#include "session/telnet_transport.h"
#include "session/terminfo.h"

SessionLimits limitsFor(const CommandLine& line, const char* sshConnection) {
  if (!isNetworkSession(line, sshConnection)) return {};
  return SessionLimits{kNetworkQueueLimit, std::chrono::minutes(line.idleMinutes)};
}

std::unique_ptr<UnixTerminal> openProcessTerminal(std::string& error, const SessionLimits& limits) {
  const TerminalEnvironment environment = processEnvironment();
  const TerminfoFacts terminfo = readTerminfo(environment.term);
  ColorAnswer askColors;
  if (shouldAskColors(environment)) {
    askColors = [=](const ColorReplies& replies) { return chooseColorDepth(environment, terminfo, replies); };
  }
  auto transport = PtyTransport::open(STDIN_FILENO, STDOUT_FILENO, error);
  if (!transport) return nullptr;
  return UnixTerminal::open(std::move(transport), chooseDisplayProfile(environment, terminfo), limits, error,
                            askColors);
}

std::unique_ptr<UnixTerminal> openTelnetSession(std::string& error, const SessionLimits& limits) {
  auto transport = std::make_unique<TelnetTransport>(STDIN_FILENO, STDOUT_FILENO);
  // Long enough for a client across the world to answer; one that does not
  // gets the PC's own terminal.
  // The keys typed meanwhile are held to the session's queue bound.
  const std::size_t readLimit = limits.queueLimit != 0 ? limits.queueLimit : kNetworkQueueLimit;
  if (!transport->negotiate(std::chrono::seconds(1), readLimit)) {
    error = "the connection closed before the session began";
    return nullptr;
  }
  // No terminfo, and no question to the terminal: the name is the client's
  // word, and a BBS terminal may show a question as text.
  const TerminalEnvironment environment = clientEnvironment(transport->terminalType(), processEnvironment());
  return UnixTerminal::open(std::move(transport), chooseDisplayProfile(environment), limits, error);
}
