#include "service/web_session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "service/display_rules.h"
#include "service/sessions.h"
#include "service/web_door.h"
#include "session/line_writer.h"
#include "session/telnet_transport.h"
#include "session/websocket_transport.h"

std::unique_ptr<Session> openWebSession(std::string& error, const SessionLimits& limits) {
  if (!descriptorsLeft(error)) return nullptr;
  // On a TCP socket (tried without the front server), as --telnet does.
  const int on = 1;
  setsockopt(STDOUT_FILENO, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return Session::open(Descriptors{STDIN_FILENO, STDOUT_FILENO},
                       std::make_unique<WebSocketTransport>(std::make_unique<TelnetTransport>()),
                       clientDisplayRules(processEnvironment()), limits, error);
}

void tellWebPlainly(int fd, std::string_view line) {
  WebSocketTransport transport(std::make_unique<TelnetTransport>(TelnetTransport::Start::Negotiated));
  tellPlainly(fd, transport.farewell(line));
}

WebSessions webSessions() {
  const auto answer = [](const std::vector<std::string>& origins, const Peer& socketPeer) {
    return answerWebUpgrade(STDIN_FILENO, STDOUT_FILENO, origins, socketPeer);
  };
  return {answer, openWebSession, tellWebPlainly};
}
