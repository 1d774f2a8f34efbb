#include "service/command_line.h"

#include <getopt.h>

#include <charconv>

namespace {

// A limit beyond a week is a mistake, not a wish.
constexpr int kMaxMinutes = 7 * 24 * 60;

CommandLine refused(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::Refuse;
  line.refusal = std::move(why);
  return line;
}

bool parseMinutes(std::string_view text, int& minutes) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, minutes);
  return !text.empty() && error == std::errc{} && stop == end && minutes >= 0 && minutes <= kMaxMinutes;
}

enum Option : int {
  kTelnet = 256,
  kDoor32,
  kInbox,
  kIdleTimeout,
  kSessionLimit,
  kLog,
  kOnApplication,
  kList,
  kJson,
  kShow,
};

// clang-format off
constexpr option kOptions[] = {
    {"telnet", no_argument, nullptr, kTelnet},
    {"door32", required_argument, nullptr, kDoor32},
    {"inbox", required_argument, nullptr, kInbox},
    {"idle-timeout", required_argument, nullptr, kIdleTimeout},
    {"session-limit", required_argument, nullptr, kSessionLimit},
    {"log", required_argument, nullptr, kLog},
    {"on-application", required_argument, nullptr, kOnApplication},
    {"list", no_argument, nullptr, kList},
    {"json", no_argument, nullptr, kJson},
    {"show", required_argument, nullptr, kShow},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

std::string minutesRefusal(std::string_view name) {
  return "--" + std::string(name) + " needs a number of minutes from 0 to " + std::to_string(kMaxMinutes);
}

// What one option sets; a refusal's text when its value is wrong.
std::optional<std::string> take(int option, std::string_view value, CommandLine& line) {
  switch (option) {
    case kTelnet: line.telnet = true; break;
    case kDoor32:
      if (value.empty()) return "--door32 needs a drop file or its folder";
      line.door32 = std::string(value);
      break;
    case kInbox:
      if (value.empty()) return "--inbox needs a folder";
      line.inbox = std::string(value);
      break;
    case kIdleTimeout:
      if (!parseMinutes(value, line.idleMinutes)) return minutesRefusal("idle-timeout");
      break;
    case kSessionLimit: {
      int minutes = 0;
      if (!parseMinutes(value, minutes)) return minutesRefusal("session-limit");
      line.sessionMinutes = minutes;
      break;
    }
    case kLog:
      if (value.empty()) return "--log needs stderr, syslog or a file";
      line.log = std::string(value);
      break;
    case kOnApplication:
      if (value.empty()) return "--on-application needs a command";
      line.onApplication = std::string(value);
      break;
    case kList: line.action = CommandLine::Action::List; line.listed = std::string(); break;
    case kJson: line.json = true; break;
    case kShow:
      if (value.empty()) return "--show needs a file";
      line.action = CommandLine::Action::Show;
      line.shown = std::string(value);
      break;
    default: break;
  }
  return std::nullopt;
}

// The name of an option as it was written, for a refusal.
std::string asWritten(const char* arg) {
  const std::string_view text = arg == nullptr ? "" : arg;
  return std::string(text.substr(0, text.find('=')));
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& args, const char* inboxVariable) {
  std::vector<std::string> storage{"zank-app"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  CommandLine line;
  bool help = false, version = false;
  // getopt keeps its state in globals: 0 starts it afresh; its own messages
  // are ours to word.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int option = getopt_long(argc, argv.data(), ":hV", kOptions, nullptr);
    if (option == -1) break;
    // What it just took: options and operands may come in any order.
    const char* written = optind - 1 < argc ? argv[static_cast<std::size_t>(optind - 1)] : nullptr;
    if (option == 'h') {
      help = true;
    } else if (option == 'V') {
      version = true;
    } else if (option == ':') {
      return refused("option '" + asWritten(written) + "' needs a value (see zank-app --help)");
    } else if (option == '?') {
      const bool longOption = written != nullptr && std::string_view(written).starts_with("--");
      const std::string name = longOption ? asWritten(written) : std::string("-") + static_cast<char>(optopt);
      return refused("unknown or ambiguous option '" + name + "' (see zank-app --help)");
    } else if (const auto why = take(option, optarg != nullptr ? optarg : "", line)) {
      return refused(*why);
    }
  }
  if (help) line.action = CommandLine::Action::Help;
  if (!help && version) line.action = CommandLine::Action::Version;
  if (help || version) return line;
  // One operand, and only for --list: the folder to list.
  std::vector<std::string> operands(argv.begin() + optind, argv.end() - 1);
  if (line.action == CommandLine::Action::List && !operands.empty()) {
    line.listed = operands.front();
    operands.erase(operands.begin());
  }
  if (!operands.empty()) return refused("extra operand '" + operands[0] + "' (see zank-app --help)");
  if (line.json && line.action != CommandLine::Action::List) return refused("--json goes with --list");
  if (line.telnet && line.door32) return refused("--telnet and --door32 are two kinds of session: choose one");
  if (inboxVariable != nullptr && *inboxVariable != '\0') line.inboxVariable = inboxVariable;
  if (line.action == CommandLine::Action::List && line.listed->empty()) {
    line.listed = line.inbox ? line.inbox : line.inboxVariable;
    if (!line.listed) return refused("--list needs a folder, or an inbox (--inbox or ZANK_APP_INBOX)");
  }
  return line;
}

std::optional<std::string> inboxDirectory(const CommandLine& line, bool networkSession) {
  if (line.inbox) return line.inbox;
  if (networkSession && line.inboxVariable) return line.inboxVariable;
  if (line.telnet || line.door32) return std::string(".");
  return std::nullopt;
}

bool isNetworkSession(const CommandLine& line, const char* sshConnection) {
  return line.telnet || line.door32 || (sshConnection != nullptr && *sshConnection != '\0');
}

std::string helpText() {
  return "Usage: zank-app [OPTION]...\n"
         "  or:  zank-app --list [--json] [DIR]\n"
         "  or:  zank-app --show FILE\n"
         "Fill in a membership application for ZaNK on an 80x25 colour text screen;\n"
         "serve applicants over the network; read what arrived.\n"
         "\n"
         "      --telnet                 serve one telnet session on the connection\n"
         "                               given as standard input and output\n"
         "      --door32 PATH            run as a door of a bulletin board, as its drop\n"
         "                               file DOOR32.SYS (or the folder holding it) says\n"
         "      --inbox DIR              put each finished application into DIR under a\n"
         "                               name no other session takes (a network session\n"
         "                               without it: ZANK_APP_INBOX)\n"
         "      --idle-timeout MINUTES   end a network session silent this long as a\n"
         "                               hang-up (default 10, 0 for never)\n"
         "      --session-limit MINUTES  end a network session this long after its start\n"
         "                               (default 60, 0 for never)\n"
         "      --log WHERE              log lines to stderr, syslog or a file (network\n"
         "                               sessions log to the operator's side by default)\n"
         "      --on-application COMMAND run COMMAND through /bin/sh for each application\n"
         "                               placed, with ZANK_APP_FILE, ZANK_APP_ROLE and\n"
         "                               ZANK_APP_PEER set\n"
         "      --list [DIR]             list the applications in DIR (or the inbox),\n"
         "                               newest first\n"
         "      --json                   with --list: one JSON object a line\n"
         "      --show FILE              show one application on this terminal\n"
         "  -h, --help                   show this help and exit\n"
         "  -V, --version                show the version and exit\n";
}

std::string versionText() {
  return "zank-app 1.0\n"
         "Copyright (c) 2026 the zank-app authors.\n"
         "MIT licence: this is free software, and you may change and share it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}
