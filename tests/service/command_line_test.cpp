/*
 * Pins down how an argument list becomes a CommandLine, or a one-line refusal, and what is then
 * worked out from that result. Nearly every case goes through parseCommandLine, which is handed
 * the inbox variable's value as a parameter, so these tests neither read nor change the
 * environment. The parsed line is then checked directly or passed on to withListedFolder,
 * inboxDirectory or isNetworkSession. The last test instead runs the built program through a shell
 * and compares its output and exit status with helpText, versionText and kUsageExitStatus. No test
 * depends on another having run.
 */
#include "service/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

// Parsing goes on after a help option: "--telnet -h" is Help with telnet still true, but "--telnet
// -h --bogus" is Refuse, and telnet is back to false there, so a refused line keeps nothing of the
// options before the fault.
TEST(CommandLine, OptionsAsTheyAreWritten) {
  const struct {
    std::vector<std::string_view> args;
    // A null pointer stands for an unset variable; an empty string must give the same result.
    const char* inboxVariable;
    Action action;
    bool telnet;
    // Holds only what --inbox gave. With "/var/in" in the variable and no option it stays nullopt,
    // and a folder after --list does not land here either.
    std::optional<std::string> inbox;
    // 10 when the option is absent. 0 is a value of its own and must not be turned back into the
    // default.
    int idleMinutes;
  } cases[] = {
      {{}, nullptr, Action::Run, false, std::nullopt, 10},
      {{"--telnet"}, nullptr, Action::Run, true, std::nullopt, 10},
      {{"--telnet", "--inbox", "/srv/in"}, nullptr, Action::Run, true, "/srv/in", 10},
      {{"--inbox=/srv/in", "--idle-timeout=0"}, nullptr, Action::Run, false, "/srv/in", 0},
      {{"--idle-timeout", "45"}, nullptr, Action::Run, false, std::nullopt, 45},
      {{}, "/var/in", Action::Run, false, std::nullopt, 10},  // the variable is the inbox's only where served
      {{}, "", Action::Run, false, std::nullopt, 10},
      {{"--inbox", "/srv/in"}, "/var/in", Action::Run, false, "/srv/in", 10},
      {{"--help"}, nullptr, Action::Help, false, std::nullopt, 10},
      {{"--telnet", "-h"}, nullptr, Action::Help, true, std::nullopt, 10},
      {{"--telnet", "-h", "--bogus"}, nullptr, Action::Refuse, false, std::nullopt, 10},
      {{"--version"}, nullptr, Action::Version, false, std::nullopt, 10},
      {{"-V"}, nullptr, Action::Version, false, std::nullopt, 10},
      {{"--tel", "--in=/srv/in", "--idle=5"}, nullptr, Action::Run, true, "/srv/in", 5},  // cut short
      {{"--", "--telnet"}, nullptr, Action::Refuse, false, std::nullopt, 10},             // an operand now
      {{"--ssh"}, nullptr, Action::Run, false, std::nullopt, 10},
      {{"--list", "/srv/in"}, nullptr, Action::List, false, std::nullopt, 10},
      {{"--list"}, "/var/in", Action::List, false, std::nullopt, 10},
      {{"/srv/in", "--list", "--json"}, nullptr, Action::List, false, std::nullopt, 10},
      {{"--show", "x.ART"}, nullptr, Action::Show, false, std::nullopt, 10},
  };
  for (const auto& c : cases) {
    // All rows share the same checks, so the arguments in the trace are what tells which row
    // failed.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = parseCommandLine(c.args, c.inboxVariable);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.telnet, c.telnet);
    EXPECT_EQ(line.inbox, c.inbox);
    EXPECT_EQ(line.idleMinutes, c.idleMinutes);
  }
}

// When two kinds of session clash, the message names them in a fixed order, not as typed: "--ssh
// --telnet" still reads "--telnet and --ssh". An unknown or misused option is quoted without its
// value, so "--telnet=x" is reported as '--telnet'.
TEST(CommandLine, WhatItRefusesInOneLine) {
  const struct {
    std::vector<std::string_view> args;
    // Compared whole, so a change to a message's wording or to a limit must be made here too. The
    // minutes end at 10080, which is seven days: 10081 is refused, and so is a twenty-digit number
    // too big for 64 bits, which must not wrap round into the range.
    std::string refusal;
  } cases[] = {
      {{"--bogus"}, "unknown or ambiguous option '--bogus' (see zank-app --help)"},
      {{"-x"}, "unknown or ambiguous option '-x' (see zank-app --help)"},
      {{"telnet"}, "extra operand 'telnet' (see zank-app --help)"},
      {{"--show", "a", "b"}, "extra operand 'b' (see zank-app --help)"},
      {{"--telnet=x"}, "unknown or ambiguous option '--telnet' (see zank-app --help)"},
      {{"--inboxes", "x"}, "unknown or ambiguous option '--inboxes' (see zank-app --help)"},
      {{"--i", "x"}, "unknown or ambiguous option '--i' (see zank-app --help)"},  // --inbox or --idle-timeout
      {{"--inbox"}, "option '--inbox' needs a value (see zank-app --help)"},
      {{"--inbox="}, "--inbox needs a folder"},
      {{"--json"}, "--json goes with --list"},
      {{"--telnet", "--door32", "/bbs/node1"}, "--telnet and --door32 are two kinds of session: choose one"},
      {{"--ssh", "--telnet"}, "--telnet and --ssh are two kinds of session: choose one"},
      {{"--web", "--telnet"}, "--telnet and --web are two kinds of session: choose one"},
      {{"--web", "--web-origin", "apply.example.org"},
       "--web-origin needs origins such as https://apply.example.org or http://127.0.0.1:8080, not "
       "'apply.example.org'"},
      {{"--web", "--web-origin="}, "--web-origin needs an origin, such as https://apply.example.org"},
      {{"--door32=/bbs/node1", "--ssh"}, "--door32 and --ssh are two kinds of session: choose one"},
      {{"--telnet", "--log", "bogus"}, "--log needs stderr, syslog, journal or a file's absolute path"},
      {{"--telnet", "--log", "logs/zank-app.log"}, "--log needs stderr, syslog, journal or a file's absolute path"},
      {{"--telnet", "--log="}, "--log needs stderr, syslog, journal or a file's absolute path"},
      {{"--config=", "--telnet"}, "--config needs a file"},
      {{"--config", "/etc/x.conf"}, "--config goes with --telnet, --web, --door32, --ssh, --list or --show"},
      {{"--session-limit", "x"}, "--session-limit needs a number of minutes from 0 to 10080"},
      {{"--idle-timeout"}, "option '--idle-timeout' needs a value (see zank-app --help)"},
      {{"--idle-timeout", "-1"}, "--idle-timeout needs a number of minutes from 0 to 10080"},
      {{"--idle-timeout", "10x"}, "--idle-timeout needs a number of minutes from 0 to 10080"},
      {{"--idle-timeout", "10081"}, "--idle-timeout needs a number of minutes from 0 to 10080"},
      {{"--idle-timeout", "99999999999999999999"}, "--idle-timeout needs a number of minutes from 0 to 10080"},
      {{"--proxy-protocol"}, "--proxy-protocol goes with --telnet"},
      {{"--ssh", "--proxy-protocol"}, "--proxy-protocol goes with --telnet"},
      {{"--telnet", "--trusted-proxy"}, "option '--trusted-proxy' needs a value (see zank-app --help)"},
      {{"--telnet", "--trusted-proxy="}, "--trusted-proxy needs an address"},
      {{"--telnet", "--trusted-proxy", "balancer"},
       "--trusted-proxy needs IPv4 or IPv6 addresses, or networks as ADDRESS/BITS: not 'balancer'"},
      {{"--telnet", "--trusted-proxy", "192.0.2.1 192.0.2.0/33"},
       "--trusted-proxy needs IPv4 or IPv6 addresses, or networks as ADDRESS/BITS: not '192.0.2.0/33'"},
      {{"--telnet", "--trusted-proxy", "2001:db8::/129"},
       "--trusted-proxy needs IPv4 or IPv6 addresses, or networks as ADDRESS/BITS: not '2001:db8::/129'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = parseCommandLine(c.args, nullptr);
    EXPECT_EQ(line.action, Action::Refuse);
    EXPECT_EQ(line.refusal, c.refusal);
    // Equality alone would accept a line break that had been put into the table as well; this
    // keeps the one-line rule apart from the wording.
    EXPECT_EQ(line.refusal.find('\n'), std::string::npos);
  }
}

// The origins a browser names a page by, and nothing it would not send.
TEST(CommandLine, AWebOriginIsASchemeAHostAndAPortAlone) {
  // The port may be left out, and an IPv6 address stands in brackets so that its colons cannot be
  // taken for the port's.
  for (const char* good : {"https://apply.example.org", "http://127.0.0.1:8080", "http://[::1]:8080",
                           "https://[2001:db8::5]", "http://localhost"}) {
    EXPECT_TRUE(isWebOrigin(good)) << good;
  }
  // Most of these are one step away from a good origin: a trailing slash, a capital letter, an
  // empty port, a port just outside 1 to 65535, a bracket left open.
  for (const char* bad : {"apply.example.org", "https://apply.example.org/", "https://apply.example.org/page",
                          "HTTPS://apply.example.org", "https://Apply.Example.org", "ftp://apply.example.org",
                          "https://", "http://127.0.0.1:", "http://127.0.0.1:0", "http://127.0.0.1:65536",
                          "http://[::1", "http://::1", "https://a.example?x", "null", "*"}) {
    EXPECT_FALSE(isWebOrigin(bad)) << bad;
  }
  // Repeated, or several in one value apart by spaces; all of them kept.
  const CommandLine line = parseCommandLine(
      {"--web", "--web-origin", "https://apply.example.org  http://127.0.0.1:8080", "--web-origin=http://[::1]:8080"},
      nullptr);
  // Stops here if the line was refused, since the fields below mean something only for a run; the
  // refusal is printed to show why.
  ASSERT_EQ(line.action, Action::Run) << line.refusal;
  EXPECT_TRUE(line.web);
  EXPECT_TRUE(isNetworkSession(line));
  // With neither --inbox nor the variable, a web session falls back to the current directory, as a
  // telnet one does.
  EXPECT_EQ(inboxDirectory(line, true), ".");
  // Two options yield three origins in the order given, and the double space adds no empty entry.
  // The outer parentheses keep the macro from splitting its arguments at the commas.
  EXPECT_EQ(line.webOrigins,
            (std::vector<std::string>{"https://apply.example.org", "http://127.0.0.1:8080", "http://[::1]:8080"}));
}

// Operands win over --inbox, and --inbox over the variable. The variable is given only to
// parseCommandLine, so the parsed line has to carry it along for withListedFolder to find, even
// though its inbox field stays empty.
TEST(CommandLine, TheListedFolderIsTheOperandOrTheInbox) {
  const auto listed = [](std::vector<std::string_view> args, const char* variable) {
    return withListedFolder(parseCommandLine(args, variable));
  };
  using Folders = std::vector<std::string>;
  EXPECT_EQ(listed({"--list", "/srv/a"}, "/var/in").listed, Folders{"/srv/a"});
  EXPECT_EQ(listed({"--list", "/srv/a", "/srv/b", "/srv/c"}, "/var/in").listed, (Folders{"/srv/a", "/srv/b", "/srv/c"}));
  EXPECT_EQ(listed({"--list"}, "/var/in").listed, Folders{"/var/in"});
  EXPECT_EQ(listed({"--inbox", "/srv/b", "--list"}, "/var/in").listed, Folders{"/srv/b"});
  // With no folder from any source the listing is refused; it does not fall back to "." as
  // inboxDirectory does for a telnet session.
  EXPECT_EQ(listed({"--list"}, nullptr).refusal,
            "--list needs a folder, or an inbox (--inbox, the configuration file or ZANK_APP_INBOX)");
  EXPECT_TRUE(listed({"--list", "--json"}, "/var/in").json);
  EXPECT_EQ(parseCommandLine({"--show", "/srv/a/x.ART"}, nullptr).shown, "/srv/a/x.ART");
}

TEST(CommandLine, TheProxyHeaderIsReadFromTheBalancersNamed) {
  const struct {
    std::vector<std::string_view> args;
    bool proxyProtocol;
    // Entries stay as text, network bits included, in the order given. Both spellings of the
    // option add to one list, and the list may be empty while the header is switched on.
    std::vector<std::string> trusted;
  } cases[] = {
      {{"--telnet"}, false, {}},
      {{"--telnet", "--proxy-protocol"}, true, {}},
      {{"--proxy-protocol", "--telnet", "--trusted-proxy", "192.0.2.10"}, true, {"192.0.2.10"}},
      {{"--telnet", "--proxy-protocol", "--trusted-proxy=192.0.2.10", "--trusted-proxy", "2001:db8::/64 10.0.0.0/8"},
       true,
       {"192.0.2.10", "2001:db8::/64", "10.0.0.0/8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = parseCommandLine(c.args, nullptr);
    // A refused row ends the whole test, so the rows after it are not tried.
    ASSERT_EQ(line.action, Action::Run) << line.refusal;
    EXPECT_EQ(line.proxyProtocol, c.proxyProtocol);
    EXPECT_EQ(line.trustedProxies, c.trusted);
  }
}

// The order is --inbox, then the variable if the session is a network one, then a fallback by
// kind: "." for --telnet, but nullopt for --ssh, so the caller can tell that no folder was chosen.
TEST(CommandLine, TheInboxFollowsTheOptionsAndTheVariableOnlyWhereServed) {
  const struct {
    std::vector<std::string_view> args;
    const char* inboxVariable;
    // Passed in beside the parsed line, because inboxDirectory takes it as an argument; in these
    // rows it is true just where a kind of session is named.
    bool network;
    std::optional<std::string> inbox;
  } cases[] = {
      {{}, nullptr, false, std::nullopt},  // a local run writes where it always did
      {{}, "/var/in", false, std::nullopt},
      {{"--inbox", "/srv/in"}, "/var/in", false, "/srv/in"},
      {{"--telnet"}, nullptr, true, "."},
      {{"--telnet"}, "/var/in", true, "/var/in"},
      {{"--telnet", "--inbox", "/srv/in"}, "/var/in", true, "/srv/in"},
      {{"--door32", "/bbs/node1"}, "/var/in", true, "/var/in"},
      {{"--ssh"}, "/var/in", true, "/var/in"},
      {{"--ssh"}, nullptr, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(inboxDirectory(parseCommandLine(c.args, c.inboxVariable), c.network), c.inbox);
  }
}

// SSH_CONNECTION alone makes no session a network one: a member running
// the program in their own SSH login gets a plain local run.
TEST(CommandLine, ANetworkSessionIsOneOfTheOptions) {
  EXPECT_FALSE(isNetworkSession(parseCommandLine({}, nullptr)));
  EXPECT_FALSE(isNetworkSession(parseCommandLine({"--inbox", "/srv/in", "--log", "stderr"}, nullptr)));
  // The first element spells out its type because the loop deduces the list's element type from
  // it; the bare braces that follow give nothing to deduce from.
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{"--telnet"}, {"--ssh"}, {"--door32", "/bbs/node1"}}) {
    EXPECT_TRUE(isNetworkSession(parseCommandLine(args, nullptr))) << args[0];
  }
}

TEST(CommandLine, TheProgramPrintsHelpAndVersionWithoutATerminalAndRefusesWithStatusTwo) {
  const std::string binary = ZANK_APP_BINARY;
  const auto run = [&](const std::string& args, int& status) {
    std::string out;
    // Input comes from /dev/null, so a program that tried to read would meet end of file, and
    // timeout ends one that hangs. Standard error is merged in, so refusals are captured and stray
    // messages would spoil the comparison.
    FILE* pipe = popen(("timeout 10 " + binary + " " + args + " </dev/null 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    // Appends by the count read, as the buffer has no terminator, and drains the pipe to its end
    // before pclose waits for the exit.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    status = WEXITSTATUS(pclose(pipe));
    return out;
  };
  // -1 is no exit status, so a first run whose pipe could not be opened does not pass for success.
  int status = -1;
  // The call fills status while this check is evaluated, so the status has to be checked in a
  // separate statement afterwards.
  EXPECT_EQ(run("--help", status), helpText());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run("--version", status), versionText());
  EXPECT_EQ(status, 0);
  // The program itself adds its name in front and the newline behind; the refusal text from
  // parseCommandLine has neither.
  EXPECT_EQ(run("--idle-timeout x", status), "zank-app: --idle-timeout needs a number of minutes from 0 to 10080\n");
  EXPECT_EQ(status, kUsageExitStatus);
  // A help or version that cannot be written is a failure, not a success.
  for (const char* option : {"--help", "--version"}) {
    // Every write to /dev/full fails for lack of space. system returns a wait status with the exit
    // code in its second byte, so an exit with 1 comes back as 256, and 256 >> 8 is 1.
    EXPECT_EQ(std::system(("timeout 10 " + binary + " " + option + " >/dev/full 2>/dev/null").c_str()) >> 8, 1) << option;
  }
  EXPECT_NE(versionText().find("MIT"), std::string::npos) << "the version names the licence";
}

}  // namespace
