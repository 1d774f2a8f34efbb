/*
 * Joins the web page's way in: the upgrade is answered on standard input and output, then the
 * session speaks telnet inside WebSocket messages on the same descriptors.
 */
#include "service/web_session.h"

#include <unistd.h>

#include "service/sessions.h"
#include "service/web_door.h"
#include "session/line_writer.h"
#include "session/telnet_transport.h"
#include "session/websocket_transport.h"

std::unique_ptr<Session> openWebSession(std::string& error, const SessionLimits& limits) {
  // Captures nothing, so it converts to the plain function pointer openConnectionSession takes.
  const auto makeTransport = []() -> std::unique_ptr<Transport> {
    return std::make_unique<WebSocketTransport>(std::make_unique<TelnetTransport>());
  };
  return openConnectionSession(makeTransport, error, limits);
}

void tellWebPlainly(int fd, std::string_view line) {
  // Lives for this one message.
  WebSocketTransport transport(std::make_unique<TelnetTransport>(TelnetTransport::Start::Negotiated));
  tellPlainly(fd, transport.farewell(line));
}

WebSessions webSessions() {
  const auto answer = [](const std::vector<std::string>& origins, const Peer& socketPeer) {
    return answerWebUpgrade(STDIN_FILENO, STDOUT_FILENO, origins, socketPeer);
  };
  return {answer, openWebSession, tellWebPlainly};
}
