#pragma once
// The web page's session once its upgrade is answered: telnet inside
// WebSocket messages on the connection on standard input and output. Kept
// apart from the other ways in because it alone needs libwslay, which
// Debian ships only as a shared library: a statically linked program
// leaves it out and hands --web to the program linked with it.

#include <memory>
#include <string>
#include <string_view>

#include "service/serve.h"
#include "session/session.h"

// The page's session, rendered as the page's terminal type says.
std::unique_ptr<Session> openWebSession(std::string& error, const SessionLimits& limits);
// One plain line for a caller the program will not serve, as a message,
// then the close.
void tellWebPlainly(int fd, std::string_view line);

// Both, for ServedProgram.
WebSessions webSessions();
