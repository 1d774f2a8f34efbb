#pragma once
// The ways a session is reached: the terminal the program was started in,
// or one applicant's connection handed over by a network service; and what
// holds for each.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/command_line.h"
#include "service/door32.h"
#include "session/session.h"

inline constexpr std::size_t kNetworkQueueLimit = 64 * 1024;

// The terminal on standard input and output, rendered as this process's
// environment, terminfo and the terminal's answers say.
std::unique_ptr<Session> openProcessTerminal(std::string& error, const SessionLimits& limits = {});
// A session on the connection on standard input and output, spoken through
// the transport `makeTransport` makes once the run is sure of its
// descriptors (the client's telnet, or the page's inside its WebSocket),
// rendered as the client's terminal type says.
std::unique_ptr<Session> openConnectionSession(std::unique_ptr<Transport> (*makeTransport)(), std::string& error,
                                               const SessionLimits& limits);
// A telnet session on the connection on standard input and output.
std::unique_ptr<Session> openTelnetSession(std::string& error, const SessionLimits& limits);

// A door's drop file, or the folder holding it, read and checked before
// anything of its session: null, with `error` set (one line, status 2 for
// the run), when it is missing, unreadable or broken, or names a serial
// line; the caller's connection is then left untouched.
std::optional<DoorInfo> readDoorDropFile(const std::string& dropFile, std::string& error);
// The caller's line: the socket the drop file names (comm type 2 and an
// open stream socket for its handle), else standard input and output as
// the board gives them.
Descriptors doorLine(const DoorInfo& door);
// What a caller whose terminal shows plain text alone (emulation 0) is
// told, in place of the screens.
inline constexpr std::string_view kNeedsAnsiLine = "This door needs an ANSI terminal.\r\n";
// A door's session on its caller's line; null, with `error` set, where none
// opens. The connection is the board's: its flags and options stay as they
// are.
std::unique_ptr<Session> openDoorSession(const DoorInfo& door, const SessionLimits& limits, std::string& error);
// A door's limits: a network session's, its whole length no more than the
// time the board leaves the caller.
SessionLimits doorLimits(SessionLimits limits, const DoorInfo& door);
// Whether `fd` is an open descriptor of a stream socket.
bool isStreamSocket(long long fd);

// The limits of the session the command line asks for: none for a local run;
// the queue bound and the idle limit over a network.
SessionLimits limitsFor(const CommandLine& line);
