#include "service/command_line.h"

#include <charconv>

namespace {

// An idle limit beyond a week is a mistake, not a wish.
constexpr int kMaxIdleMinutes = 7 * 24 * 60;

CommandLine refused(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::Refuse;
  line.refusal = std::move(why);
  return line;
}

bool parseMinutes(std::string_view text, int& minutes) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, minutes);
  return !text.empty() && error == std::errc{} && stop == end && minutes >= 0 && minutes <= kMaxIdleMinutes;
}

// "--name=value" or "--name value": the value, or nullopt when the option
// is not `name`. `missing` is set when the value is not there.
std::optional<std::string_view> valueOf(std::string_view name, const std::vector<std::string_view>& args,
                                        std::size_t& i, bool& missing) {
  const std::string_view arg = args[i];
  if (arg == name) {
    if (i + 1 >= args.size()) {
      missing = true;
      return std::string_view{};
    }
    return args[++i];
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') return arg.substr(name.size() + 1);
  return std::nullopt;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& args, const char* inboxVariable) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    bool missing = false;
    if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (arg == "--version" || arg == "-V") {
      line.action = CommandLine::Action::Version;
      return line;
    }
    if (arg == "--telnet") {
      line.telnet = true;
    } else if (const auto inbox = valueOf("--inbox", args, i, missing)) {
      if (missing || inbox->empty()) return refused("--inbox needs a folder");
      line.inbox = std::string(*inbox);
    } else if (const auto idle = valueOf("--idle-timeout", args, i, missing)) {
      if (missing || !parseMinutes(*idle, line.idleMinutes)) {
        return refused("--idle-timeout needs a number of minutes from 0 to " + std::to_string(kMaxIdleMinutes));
      }
    } else {
      return refused("unknown option '" + std::string(arg) + "' (see zank-app --help)");
    }
  }
  if (!line.inbox && inboxVariable != nullptr && *inboxVariable != '\0') line.inbox = inboxVariable;
  return line;
}

std::optional<std::string> inboxDirectory(const CommandLine& line) {
  if (line.inbox) return line.inbox;
  if (line.telnet) return std::string(".");
  return std::nullopt;
}

bool isNetworkSession(const CommandLine& line, const char* sshConnection) {
  return line.telnet || (sshConnection != nullptr && *sshConnection != '\0');
}

std::string helpText() {
  return "Usage: zank-app [OPTION]...\n"
         "Fill in a membership application for ZaNK on an 80x25 colour text screen.\n"
         "\n"
         "      --telnet                serve one telnet session on the connection\n"
         "                              given as standard input and output\n"
         "      --inbox DIR             put each finished application into DIR under a\n"
         "                              name no other session takes (or ZANK_APP_INBOX)\n"
         "      --idle-timeout MINUTES  end a network session silent this long as a\n"
         "                              hang-up (default 10, 0 for never)\n"
         "  -h, --help                  show this help and exit\n"
         "  -V, --version               show the version and exit\n";
}

std::string versionText() { return "zank-app 1.0\n"; }
