#pragma once
// The web page's session on the connection on standard input and output:
// its upgrade answered, then telnet inside WebSocket messages. Kept apart
// from the other ways in, which the program reaches only through
// webSessions(): libwslay comes as a shared library alone, so a program
// linked statically leaves all of it out (nettle's start-up with it) and
// hands --web to the program linked with it.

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

// All three, for ServedProgram.
WebSessions webSessions();
