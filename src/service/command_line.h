#pragma once
// The program's options. Without any, it is the program it always was: one
// applicant at the terminal it was started in, the file in the current
// directory. The options make it a service for applicants on the network.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  bool telnet = false;                // --telnet
  std::optional<std::string> inbox;   // --inbox DIR, else ZANK_APP_INBOX
  int idleMinutes = 10;               // --idle-timeout MINUTES; 0 for never
  std::string refusal;                // why, for Action::Refuse: one line
};

// `args` without the program's name; `inboxVariable` is ZANK_APP_INBOX
// (null when unset).
CommandLine parseCommandLine(const std::vector<std::string_view>& args, const char* inboxVariable);

// Where finished applications go in an inbox: the option's folder, the
// current directory for a telnet session without one; none for a local run
// without one.
std::optional<std::string> inboxDirectory(const CommandLine& line);

// A session served over the network, by telnet or under SSH.
bool isNetworkSession(const CommandLine& line, const char* sshConnection);

std::string helpText();
std::string versionText();

// Exit status for a command line that is refused.
inline constexpr int kUsageExitStatus = 2;
