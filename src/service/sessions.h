#pragma once
// The ways a session is reached: the terminal the program was started in,
// or one applicant's connection handed over by a network service; and what
// holds for each.

#include <memory>
#include <string>

#include "service/command_line.h"
#include "session/unix_terminal.h"

inline constexpr std::size_t kNetworkQueueLimit = 64 * 1024;

// The terminal on standard input and output, rendered as this process's
// environment, terminfo and the terminal's answers say.
std::unique_ptr<UnixTerminal> openProcessTerminal(std::string& error, const SessionLimits& limits = {});
// A telnet session on the connection on standard input and output, rendered
// as the client's terminal type says.
std::unique_ptr<UnixTerminal> openTelnetSession(std::string& error, const SessionLimits& limits);

// The limits of the session the command line asks for: none for a local run;
// the queue bound and the idle limit over a network.
SessionLimits limitsFor(const CommandLine& line, const char* sshConnection);
