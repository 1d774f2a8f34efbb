/*
 * Turns the program's arguments, and the settings a configuration file gives, into one CommandLine
 * or a refusal with its text. parseCommandLine() runs getopt_long over kOptions and hands each
 * option to take(); takeSetting() sends most of a file's keys to the same take(), so their checks
 * are shared. A wrong value comes back as an optional string, where no string means accepted.
 * Rules that join several options wait until the loop has seen them all. withListedFolder() comes
 * last, once the file's settings are merged.
 */
#include "service/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "service/trusted_proxies.h"

namespace {

// A limit beyond a week is a mistake, not a wish.
constexpr int kMaxMinutes = 7 * 24 * 60;

// Takes the whole text or nothing: "10m", " 10", "+10" and a number too large for an int are
// refused. "10080" passes and "10081" does not, but by then `minutes` has been written, so a
// caller must drop the value when this returns false.
bool parseMinutes(std::string_view text, int& minutes) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, minutes);
  return !text.empty() && error == std::errc{} && stop == end && minutes >= 0 && minutes <= kMaxMinutes;
}

// The values start above any char, so a long option cannot be mistaken for the 'h', 'V', ':' or
// '?' that getopt_long also returns. A new option needs an entry here, in kOptions, in take() and
// in helpText(), and in kSettings if a configuration file may set it.
enum Option : int {
  kTelnet = 256,
  kSsh,
  kWeb,
  kWebOrigin,
  kDoor32,
  kInbox,
  kIdleTimeout,
  kSessionLimit,
  kLog,
  kOnApplication,
  kList,
  kJson,
  kShow,
  kConfig,
  kProxyProtocol,
  kTrustedProxy,
};

// clang-format off
constexpr option kOptions[] = {
    {"telnet", no_argument, nullptr, kTelnet},
    {"ssh", no_argument, nullptr, kSsh},
    {"web", no_argument, nullptr, kWeb},
    {"web-origin", required_argument, nullptr, kWebOrigin},
    {"door32", required_argument, nullptr, kDoor32},
    {"inbox", required_argument, nullptr, kInbox},
    {"idle-timeout", required_argument, nullptr, kIdleTimeout},
    {"session-limit", required_argument, nullptr, kSessionLimit},
    {"log", required_argument, nullptr, kLog},
    {"on-application", required_argument, nullptr, kOnApplication},
    {"list", no_argument, nullptr, kList},
    {"json", no_argument, nullptr, kJson},
    {"show", required_argument, nullptr, kShow},
    {"config", required_argument, nullptr, kConfig},
    {"proxy-protocol", no_argument, nullptr, kProxyProtocol},
    {"trusted-proxy", required_argument, nullptr, kTrustedProxy},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

std::string minutesRefusal(std::string_view name) {
  return "--" + std::string(name) + " needs a number of minutes from 0 to " + std::to_string(kMaxMinutes);
}

// The options a configuration file may set, by the same names.
constexpr std::string_view kSettings[] = {"inbox",      "idle-timeout",   "session-limit", "log",          "on-application",
                                          "web-origin", "proxy-protocol", "trusted-proxy"};

// A list's words, apart by blanks.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = text.find_first_not_of(" \t"); at != std::string_view::npos;) {
    const std::size_t end = text.find_first_of(" \t", at);
    // For the last word `end` is npos: substr() cuts at the text's end and the next search finds
    // nothing, which ends the loop. Blanks alone give an empty list.
    out.emplace_back(text.substr(at, end - at));
    at = text.find_first_not_of(" \t", end);
  }
  return out;
}

// The words of `value`, each one that `valid` takes, added to `list`; else
// the refusal: `none` where there is no word, `wrong` and the first wrong one.
std::optional<std::string> takeWords(std::string_view value, std::vector<std::string>& list,
                                     bool (*valid)(std::string_view), std::string_view none, std::string_view wrong) {
  const std::vector<std::string> given = words(value);
  if (given.empty()) return std::string(none);
  for (const std::string& word : given) {
    if (!valid(word)) return std::string(wrong) + " not '" + word + "'";
  }
  // Reached only when each word has passed, so a refusal leaves `list` as it was. Appending lets a
  // repeated option gather its values.
  list.insert(list.end(), given.begin(), given.end());
  return std::nullopt;
}

// A log's place: a name, or a file by its absolute path, since a session's
// current directory is whatever the service manager gave it.
bool isLogPlace(std::string_view value) {
  return value == "stderr" || value == "syslog" || value == "journal" || value.starts_with('/');
}

// What one option sets; a refusal's text when its value is wrong.
std::optional<std::string> take(int option, std::string_view value, CommandLine& line) {
  // A repeated option overwrites its earlier value, except for the two lists, which grow through
  // takeWords(). Empty text is refused for each optional string set here, so one that is set is
  // not empty.
  switch (option) {
    case kTelnet: line.telnet = true; break;
    case kSsh: line.ssh = true; break;
    case kWeb: line.web = true; break;
    case kWebOrigin:
      return takeWords(value, line.webOrigins, isWebOrigin, "--web-origin needs an origin, such as https://apply.example.org",
                       "--web-origin needs origins such as https://apply.example.org or http://127.0.0.1:8080,");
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
      // sessionMinutes stays unset until an option or key gives it, so an explicit 0, for never,
      // can be told from nothing given.
      int minutes = 0;
      if (!parseMinutes(value, minutes)) return minutesRefusal("session-limit");
      line.sessionMinutes = minutes;
      break;
    }
    case kLog:
      if (!isLogPlace(value)) return "--log needs stderr, syslog, journal or a file's absolute path";
      line.log = std::string(value);
      break;
    case kOnApplication:
      if (value.empty()) return "--on-application needs a command";
      line.onApplication = std::string(value);
      break;
    // --list and --show both write the action, so the later one stands. The folders arrive as
    // operands, and parseCommandLine() fills `listed` after its loop.
    case kList: line.action = CommandLine::Action::List; line.listed.clear(); break;
    case kJson: line.json = true; break;
    case kShow:
      if (value.empty()) return "--show needs a file";
      line.action = CommandLine::Action::Show;
      line.shown = std::string(value);
      break;
    case kConfig:
      if (value.empty()) return "--config needs a file";
      line.config = std::string(value);
      break;
    case kProxyProtocol: line.proxyProtocol = true; break;
    case kTrustedProxy:
      return takeWords(value, line.trustedProxies, isProxySource, "--trusted-proxy needs an address",
                       "--trusted-proxy needs IPv4 or IPv6 addresses, or networks as ADDRESS/BITS:");
    default: break;
  }
  return std::nullopt;
}

// The name of an option as it was written, for a refusal.
std::string asWritten(const char* arg) {
  const std::string_view text = arg == nullptr ? "" : arg;
  return std::string(text.substr(0, text.find('=')));
}

// "--telnet and --ssh are two kinds of session: choose one", for the first
// two given; empty for one kind or none.
std::string kindsRefusal(const CommandLine& line) {
  // The order is that of the tests below, not of the arguments: "--ssh --telnet" is refused as
  // "--telnet and --ssh".
  std::vector<std::string_view> kinds;
  if (line.telnet) kinds.push_back("--telnet");
  if (line.web) kinds.push_back("--web");
  if (line.door32) kinds.push_back("--door32");
  if (line.ssh) kinds.push_back("--ssh");
  if (kinds.size() < 2) return {};
  return std::string(kinds[0]) + " and " + std::string(kinds[1]) + " are two kinds of session: choose one";
}

}  // namespace

CommandLine refusedLine(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::Refuse;
  line.refusal = std::move(why);
  return line;
}

// Two keys are handled before the table: inboxes has no option of that name, and proxy-protocol
// needs yes or no where the option takes no value. The others go through take(), whose refusals
// begin with "--"; the configuration file's reader strips that.
std::optional<std::string> takeSetting(std::string_view key, std::string_view value, CommandLine& line) {
  if (key == "inboxes") {
    line.inboxes = words(value);
    if (line.inboxes.empty()) return "inboxes needs one folder or more";
    return std::nullopt;
  }
  if (key == "proxy-protocol") {
    if (value != "yes" && value != "no") return "proxy-protocol needs yes or no";
    line.proxyProtocol = value == "yes";
    return std::nullopt;
  }
  for (const option& known : kOptions) {
    // The table ends with a null name, which must be tested before the comparison reads it as a
    // string. Names match in full: the key "idle" is unknown, though getopt_long accepts --idle.
    if (known.name == nullptr || known.name != key) continue;
    if (std::find(std::begin(kSettings), std::end(kSettings), key) == std::end(kSettings)) break;
    return take(known.val, value, line);
  }
  return "unknown key '" + std::string(key) + "'";
}

// configuredCommandLine() asks this of a first parse made without the file, then parses again over
// the file's settings. The answer holds for both, because no setting can choose the action or the
// kind of session.
bool readsConfigFile(const CommandLine& line) {
  using Action = CommandLine::Action;
  return (line.action == Action::Run && isNetworkSession(line)) || line.action == Action::List ||
         line.action == Action::Show;
}

// Options write over `base`, so what is not given keeps the file's value. The parse goes through
// getopt's global state, so two calls must not run at the same time.
CommandLine parseCommandLine(const std::vector<std::string_view>& args, const char* inboxVariable, CommandLine base) {
  // getopt_long needs writable arguments and a program name in slot 0. `storage` owns the
  // characters argv points to, so it must not change once argv is filled.
  std::vector<std::string> storage{"zank-app"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  CommandLine line = std::move(base);
  // Origins and balancers on the command line stand instead of the file's,
  // not beside them.
  std::vector<std::string> fileOrigins = std::exchange(line.webOrigins, {});
  // Set aside because takeWords() appends: with A in the file and B on the command line, the
  // result must be B alone.
  std::vector<std::string> fileProxies = std::exchange(line.trustedProxies, {});
  // The file may already have set line.proxyProtocol, so proxyGiven records whether the option
  // itself was typed; only that is refused without --telnet.
  bool help = false, version = false, proxyGiven = false;
  // getopt keeps its state in globals: 0 starts it afresh; its own messages
  // are ours to word.
  optind = 0;
  opterr = 0;
  for (;;) {
    // The leading ':' makes getopt_long return ':' for a missing value and keep '?' for an unknown
    // or ambiguous option. At -1 the options are done and optind is at the first operand.
    const int option = getopt_long(argc, argv.data(), ":hV", kOptions, nullptr);
    if (option == -1) break;
    // What it just took: options and operands may come in any order.
    const char* written = optind - 1 < argc ? argv[static_cast<std::size_t>(optind - 1)] : nullptr;
    proxyGiven = proxyGiven || option == kProxyProtocol;
    if (option == 'h') {
      help = true;
    } else if (option == 'V') {
      version = true;
    } else if (option == ':') {
      return refusedLine("option '" + asWritten(written) + "' needs a value (see zank-app --help)");
    } else if (option == '?') {
      const bool longOption = written != nullptr && std::string_view(written).starts_with("--");
      const std::string name = longOption ? asWritten(written) : std::string("-") + static_cast<char>(optopt);
      return refusedLine("unknown or ambiguous option '" + name + "' (see zank-app --help)");
    } else if (const auto why = take(option, optarg != nullptr ? optarg : "", line)) {
      return refusedLine(*why);
    }
  }
  // An empty list means the option was not given, as takeWords() refuses a value without words;
  // the file's list then comes back.
  if (line.webOrigins.empty()) line.webOrigins = std::move(fileOrigins);
  if (line.trustedProxies.empty()) line.trustedProxies = std::move(fileProxies);
  // --help wins over --version, and either replaces an action such as --list. Both wait for the
  // loop's end, so "--help --bogus" is still refused, while "--help --json" skips the checks below
  // and gives Action::Help.
  if (help) line.action = CommandLine::Action::Help;
  if (!help && version) line.action = CommandLine::Action::Version;
  if (help || version) return line;
  // Operands only for --list: the folders to list.
  std::vector<std::string> operands(argv.begin() + optind, argv.end() - 1);
  // The exchange empties `operands`, so the next check lets the folders of --list through and
  // refuses leftovers for the other actions.
  if (line.action == CommandLine::Action::List) line.listed = std::exchange(operands, {});
  if (!operands.empty()) return refusedLine("extra operand '" + operands[0] + "' (see zank-app --help)");
  if (line.json && line.action != CommandLine::Action::List) return refusedLine("--json goes with --list");
  if (const std::string why = kindsRefusal(line); !why.empty()) return refusedLine(why);
  if (line.config && !readsConfigFile(line)) {
    return refusedLine("--config goes with --telnet, --web, --door32, --ssh, --list or --show");
  }
  // The configuration file's key holds for the telnet sessions alone.
  if (proxyGiven && !line.telnet) return refusedLine("--proxy-protocol goes with --telnet");
  // An empty variable counts as unset. It is kept apart from line.inbox so that inboxDirectory()
  // can ignore it for a local run.
  if (inboxVariable != nullptr && *inboxVariable != '\0') line.inboxVariable = inboxVariable;
  return line;
}

// Folders given as operands stand first, then the configuration's inboxes, even before an --inbox,
// then inbox, then the variable. Other actions, a refusal among them, pass through unchanged.
CommandLine withListedFolder(CommandLine line) {
  if (line.action != CommandLine::Action::List || !line.listed.empty()) return line;
  if (!line.inboxes.empty()) {
    line.listed = line.inboxes;
  } else if (const auto& inbox = line.inbox ? line.inbox : line.inboxVariable) {
    line.listed = {*inbox};
  }
  if (line.listed.empty()) return refusedLine("--list needs a folder, or an inbox (--inbox, the configuration file or ZANK_APP_INBOX)");
  return line;
}

// `networkSession` gates the variable alone; the fallback to the current directory looks at the
// line's own flags. --ssh is not among those, so with neither folder nor variable it gets nullopt.
std::optional<std::string> inboxDirectory(const CommandLine& line, bool networkSession) {
  if (line.inbox) return line.inbox;
  if (networkSession && line.inboxVariable) return line.inboxVariable;
  if (line.telnet || line.web || line.door32) return std::string(".");
  return std::nullopt;
}

bool isNetworkSession(const CommandLine& line) { return line.telnet || line.web || line.door32 || line.ssh; }

bool isWebOrigin(std::string_view origin) {
  std::string_view rest = origin;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return false;
  }
  // A host name, an IPv4 address or a bracketed IPv6 one, and a port.
  const auto hostByte = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '[' || c == ']' ||
           c == ':';
  };
  if (rest.empty() || rest.size() > 260 || !std::all_of(rest.begin(), rest.end(), hostByte)) return false;
  const std::size_t close = rest.rfind(']');
  const std::size_t colon = rest.rfind(':');
  // An IPv6 address only in brackets: elsewhere one colon, the port's.
  const bool bracketed = rest.front() == '[';
  // Without brackets, the first and last colon must be the same one: "localhost:8080" has it at 9
  // and a bare name gives npos twice, but "a:b:80" has 1 and 3 and is refused.
  if (bracketed ? close == std::string_view::npos
                : rest.find_first_of("[]") != std::string_view::npos || colon != rest.find(':')) {
    return false;
  }
  // In "[a:b]" the last colon is at 2, before the bracket at 4, so there is no port. In "[a:b]:80"
  // it is at 5, and "80" goes on to be checked.
  if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close)) return true;
  const std::string_view port = rest.substr(colon + 1);
  int number = 0;
  const auto [stop, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // colon > 0 refuses a port without a host, as in ":80". The port must be a whole number from 1
  // to 65535, so "0", "65536" and the empty text after "localhost:" fail.
  return colon > 0 && !port.empty() && error == std::errc{} && stop == port.data() + port.size() && number > 0 &&
         number < 65536;
}

// The defaults 10 and 60 are typed into the text and must be kept in step with
// CommandLine::idleMinutes and kNetworkSessionMinutes. ZANK_CONFIG_FILE must be a string literal,
// as it is joined to its neighbours at compile time.
std::string helpText() {
  return "Usage: zank-app [OPTION]...\n"
         "  or:  zank-app --list [--json] [DIR]...\n"
         "  or:  zank-app --show FILE\n"
         "Fill in a membership application for ZaNK on an 80x25 colour text screen;\n"
         "serve applicants over the network; read what arrived.\n"
         "\n"
         "      --telnet                 serve one telnet session on the connection\n"
         "                               given as standard input and output\n"
         "      --ssh                    serve one session on this terminal, as the\n"
         "                               SSH login does\n"
         "      --web                    serve one session of the web page on the\n"
         "                               connection given as standard input and output\n"
         "      --web-origin ORIGIN...   the origins the web page is served from, such\n"
         "                               as https://apply.example.org; others refused\n"
         "      --door32 PATH            run as a door of a bulletin board, as its drop\n"
         "                               file DOOR32.SYS (or the folder holding it) says\n"
         "      --inbox DIR              put each finished application into DIR under a\n"
         "                               name no other session takes (a network session\n"
         "                               without it: ZANK_APP_INBOX)\n"
         "      --idle-timeout MINUTES   end a network session silent this long as a\n"
         "                               hang-up (default 10, 0 for never)\n"
         "      --session-limit MINUTES  end a network session this long after its start\n"
         "                               (default 60, 0 for never)\n"
         "      --log WHERE              log lines to stderr, syslog, journal or a file\n"
         "                               by its absolute path (network sessions log to\n"
         "                               the operator's side by default)\n"
         "      --on-application COMMAND run COMMAND through /bin/sh for each application\n"
         "                               placed, with ZANK_APP_FILE, ZANK_APP_ROLE and\n"
         "                               ZANK_APP_PEER set\n"
         "      --config FILE            read the settings from FILE, not from\n"
         "                               " ZANK_CONFIG_FILE "\n"
         "      --proxy-protocol         with --telnet: take the applicant's address\n"
         "                               from the PROXY header a balancer sends first\n"
         "      --trusted-proxy ADDR     take that header only from ADDR (an address or\n"
         "                               ADDR/BITS; again for more; default loopback)\n"
         "      --list [DIR]...          list the applications in each DIR (or the\n"
         "                               inboxes), newest first\n"
         "      --json                   with --list: one JSON object a line\n"
         "      --show FILE              show one application on this terminal\n"
         "  -h, --help                   show this help and exit\n"
         "  -V, --version                show the version and exit\n"
         "\n"
         "Network sessions, --list and --show read the settings of the configuration\n"
         "file; the options override them. The manual tells the rest: man zank-app\n";
}

std::string versionText() {
  return "zank-app 1.0\n"
         "Copyright (c) 2026 the zank-app authors.\n"
         "MIT licence: this is free software, and you may change and share it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}
