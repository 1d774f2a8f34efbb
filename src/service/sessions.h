#pragma once
// The ways a session is reached: the terminal the program was started in,
// or one applicant's connection handed over by a network service; and what
// holds for each.

#include <memory>
#include <optional>
#include <string>

#include "service/command_line.h"
#include "service/door32.h"
#include "session/session.h"

inline constexpr std::size_t kNetworkQueueLimit = 64 * 1024;

// The terminal on standard input and output, rendered as this process's
// environment, terminfo and the terminal's answers say.
std::unique_ptr<Session> openProcessTerminal(std::string& error, const SessionLimits& limits = {});
// A telnet session on the connection on standard input and output, rendered
// as the client's terminal type says.
std::unique_ptr<Session> openTelnetSession(std::string& error, const SessionLimits& limits);

// A door's start, as its drop file says: a session on the caller's
// connection (comm type 2 and an open stream socket for its handle) or on
// standard input and output as the board gives them; or an end before any.
struct DoorStart {
  std::unique_ptr<Session> terminal;  // null: the run ends at once
  std::optional<DoorInfo> door;       // what the drop file said, once read
  int exitStatus = 0;                 // the run's status without a session
  std::string error;                  // for standard error without one; empty for none
};
// `dropFile` is the drop file or its folder. A broken drop file, or a serial
// line, is an error with status 2 and the caller's connection untouched; a
// caller without ANSI gets one plain line and status 0. The connection is
// the board's: its flags and options stay as they are.
DoorStart openDoorSession(const std::string& dropFile, const SessionLimits& limits);
// A door's limits: a network session's, its whole length no more than the
// time the board leaves the caller.
SessionLimits doorLimits(SessionLimits limits, const DoorInfo& door);
// Whether `fd` is an open descriptor of a stream socket.
bool isStreamSocket(long long fd);

// The limits of the session the command line asks for: none for a local run;
// the queue bound and the idle limit over a network.
SessionLimits limitsFor(const CommandLine& line, const char* sshConnection);
