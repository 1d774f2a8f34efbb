#pragma once
// The program's options. Without any, it is the program it always was: one
// applicant at the terminal it was started in, the file in the current
// directory. The options make it a service for applicants on the network,
// a door of a bulletin board, or the group's reader of what arrived.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse, List, Show };
  Action action = Action::Run;
  bool telnet = false;                   // --telnet
  bool ssh = false;                      // --ssh: served on this terminal, as the SSH login runs it
  bool web = false;                      // --web: one WebSocket session on the connection
  std::vector<std::string> webOrigins;   // --web-origin ORIGIN...: the pages allowed to connect
  std::optional<std::string> door32;     // --door32 PATH: a drop file, or the folder holding one
  std::optional<std::string> inbox;      // --inbox DIR
  std::optional<std::string> inboxVariable;  // ZANK_APP_INBOX: for --list and the served sessions alone
  int idleMinutes = 10;                  // --idle-timeout MINUTES; 0 for never
  std::optional<int> sessionMinutes;     // --session-limit MINUTES; 0 for never
  std::optional<std::string> log;        // --log stderr|syslog|journal|/ABSOLUTE/FILE
  std::optional<std::string> onApplication;  // --on-application COMMAND
  std::vector<std::string> listed;       // --list [DIR]...: the folders (none: the inboxes', see withListedFolder)
  std::vector<std::string> inboxes;      // the configuration's inboxes: what --list reads, rather than inbox
  bool proxyProtocol = false;            // --proxy-protocol: a balancer's PROXY header before the telnet
  std::vector<std::string> trustedProxies;  // --trusted-proxy ADDR...: whose header is taken (none: loopback)
  bool json = false;                     // --json, with --list
  std::string shown;                     // --show FILE
  std::optional<std::string> config;     // --config FILE: the configuration file read instead
  std::string refusal;                   // why, for Action::Refuse: one line
};

// `args` without the program's name; `inboxVariable` is ZANK_APP_INBOX
// (null when unset); `base` what the configuration file set, which the
// options override. GNU conventions: "--" ends the options, a long option
// may be cut short while it stays unambiguous, its value after "=" or as the
// next argument.
CommandLine parseCommandLine(const std::vector<std::string_view>& args, const char* inboxVariable,
                             CommandLine base = {});

// A command line refused, for `why` (one line).
CommandLine refusedLine(std::string why);

// --list without a folder lists the configuration's inboxes, else the
// inbox, once the configuration file has had its say: refused where there
// is none.
CommandLine withListedFolder(CommandLine line);

// One setting named as its long option is ("inbox", "idle-timeout",
// "session-limit", "log", "on-application", "web-origin", "proxy-protocol"
// as yes or no, "trusted-proxy"), or "inboxes", as a configuration file
// gives it: why it is refused, or nothing once `line` holds it. A list's
// words are apart by blanks.
std::optional<std::string> takeSetting(std::string_view key, std::string_view value, CommandLine& line);

// Whether the run reads the configuration file: a served session, --list
// and --show do; a plain local run never does, whatever the file says.
bool readsConfigFile(const CommandLine& line);

// Where finished applications go in an inbox: the option's (or the
// configuration file's) folder; for a network session without it,
// ZANK_APP_INBOX's, else the current directory for a telnet or door session;
// none for a local run without the option, whose file goes where it always
// did whatever the environment says.
std::optional<std::string> inboxDirectory(const CommandLine& line, bool networkSession);

// A session served over the network, by telnet, from the web page, as a
// door, or as the SSH login (--ssh); SSH_CONNECTION alone makes none.
bool isNetworkSession(const CommandLine& line);

// A network session's whole length unless the option says otherwise.
inline constexpr int kNetworkSessionMinutes = 60;

std::string helpText();
std::string versionText();

// Whether `origin` is one a page can be served from: http or https, a host
// and perhaps a port, nothing after; as a browser sends it, in lower case.
bool isWebOrigin(std::string_view origin);

// Exit status for a command line that is refused.
inline constexpr int kUsageExitStatus = 2;
