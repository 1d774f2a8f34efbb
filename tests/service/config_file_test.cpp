/*
 * Checks how settings travel from a key = value file into a CommandLine, from the reader by itself
 * up to the built program run from a shell. The first two tests hand single files to
 * readConfigFile and look at the options it fills or the refusal it gives. The next two go through
 * configuredCommandLine, which joins the arguments, an inbox from the environment and a default
 * file, and they pin which source wins. The last runs the program and compares what it prints, its
 * exit status and the folder it ran in. Each test writes into a temporary directory of its own.
 */
#include "service/config_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/role_run.h"
#include "support/temp_directory.h"
#include "support/tmux_pane.h"

namespace {

using Action = CommandLine::Action;

// A row is a whole file and the full set of options it must leave, so it also shows that a key
// leaves the others alone: a file with just an inbox still has 10 idle minutes and no session
// limit. The empty file in the first row pins the defaults.
TEST(ConfigFile, EachKeySetsTheOptionOfItsName) {
  // More than 900 characters, so a reader that cut long lines would lose the tail. The inbox line
  // after it in its row shows that reading goes on at the right place, and the quotes and the $
  // must arrive unchanged.
  const std::string longCommand = "mail-it \"$ZANK_APP_FILE\" " + std::string(900, 'x');
  const struct {
    std::string text;
    std::optional<std::string> inbox;
    // No optional here: a file without the key gives the default of 10, while 0 is a value the
    // file may set, as the third row does.
    int idleMinutes;
    std::optional<int> sessionMinutes;
    std::optional<std::string> log;
    std::optional<std::string> onApplication;
  } cases[] = {
      {"", std::nullopt, 10, std::nullopt, std::nullopt, {}},
      {"inbox = /var/lib/zank-app/inbox\n", "/var/lib/zank-app/inbox", 10, std::nullopt, std::nullopt, {}},
      {"idle-timeout=0\nsession-limit = 90\n", std::nullopt, 0, 90, std::nullopt, {}},
      {"# a comment\n; another\n\n  log = journal  \n", std::nullopt, 10, std::nullopt, "journal", {}},
      {"log = /var/log/zank-app/zank-app.log\r\n", std::nullopt, 10, std::nullopt, "/var/log/zank-app/zank-app.log",
       std::nullopt},
      // A value is the whole rest of its line, a ';' in a command too.
      {"on-application = logger new ; echo done # not a comment\n", std::nullopt, 10, std::nullopt, std::nullopt,
       "logger new ; echo done # not a comment"},
      {"on-application = " + longCommand + "\ninbox = /in\n", "/in", 10, std::nullopt, std::nullopt, longCommand},
      {"inbox = /first\ninbox = /second\n", "/second", 10, std::nullopt, std::nullopt, {}},
  };
  // The rows reuse one file name, so each write has to replace the text of the row before.
  // Otherwise an inbox from an earlier row would turn up where none is expected.
  TempDirectory dir("zank-config");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(dir.file("zank-app.conf"), c.text);
    const CommandLine line = readConfigFile(dir.file("zank-app.conf"), true);
    // A refusal makes the comparisons below meaningless, so the test stops here and prints the
    // reason.
    ASSERT_EQ(line.action, Action::Run) << line.refusal;
    EXPECT_EQ(line.inbox, c.inbox);
    EXPECT_EQ(line.idleMinutes, c.idleMinutes);
    EXPECT_EQ(line.sessionMinutes, c.sessionMinutes);
    EXPECT_EQ(line.log, c.log);
    EXPECT_EQ(line.onApplication, c.onApplication);
  }
}

// Line numbers count from 1 and include blank lines and comments: two empty lines before
// idle-timeout = 5x put the refusal at 3. Reading ends at the first bad line, so a later one is
// not reported. The value 10081 is the first past the allowed range.
TEST(ConfigFile, ABadLineIsRefusedWithItsNumber) {
  TempDirectory dir("zank-config");
  const std::string path = dir.file("zank-app.conf");
  const struct {
    std::string text;
    std::string refusal;  // after "PATH:"
  } cases[] = {
      {"inbox = /in\nbogus = 1\n", "2: unknown key 'bogus'"},
      {"# the door\ntelnet = yes\n", "2: unknown key 'telnet'"},  // an option, but not a setting
      {"--inbox = /in\n", "1: unknown key '--inbox'"},
      {"\n\nidle-timeout = 5x\n", "3: idle-timeout needs a number of minutes from 0 to 10080"},
      {"session-limit = 10081\n", "1: session-limit needs a number of minutes from 0 to 10080"},
      {"log = bogus\n", "1: log needs stderr, syslog, journal or a file's absolute path"},
      {"log = zank-app.log\n", "1: log needs stderr, syslog, journal or a file's absolute path"},
      {"inbox =\n", "1: inbox needs a folder"},
      {"inbox /in\n", "1: not a line of key = value"},
      {"inbox = /in\n[telnet]\nidle-timeout = 5\n", "3: a key in the section [telnet]: this file has no sections"},
      {"inbox = /in\nbogus = 1\nidle-timeout = x\n", "2: unknown key 'bogus'"},  // the first bad line
      {"proxy-protocol = on\n", "1: proxy-protocol needs yes or no"},
      {"proxy-protocol =\n", "1: proxy-protocol needs yes or no"},
      {"trusted-proxy = 192.0.2.1 balancer\n",
       "1: trusted-proxy needs IPv4 or IPv6 addresses, or networks as ADDRESS/BITS: not 'balancer'"},
      {"inboxes =\n", "1: inboxes needs one folder or more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(path, c.text);
    const CommandLine line = readConfigFile(path, false);
    EXPECT_EQ(line.action, Action::Refuse);
    // The path appears just as it was passed in, followed by the line number and the message, so
    // the whole text is compared and not a part of it.
    EXPECT_EQ(line.refusal, path + ":" + c.refusal);
  }
  // The second argument decides what a missing file means: with false it counts as a file without
  // settings, with true it is a refusal that carries the system's reason.
  EXPECT_EQ(readConfigFile(dir.file("none.conf"), false).action, Action::Run) << "no file, no settings";
  EXPECT_EQ(readConfigFile(dir.file("none.conf"), true).refusal,
            "cannot read the configuration file " + dir.file("none.conf") + ": No such file or directory");
}

// The file holds the settings of every network session, --list and --show;
// the command line wins; a plain local run follows no file, even a broken one.
TEST(ConfigFile, TheCommandLineOverTheFileAndAPlainLocalRunWithoutIt) {
  TempDirectory dir("zank-config");
  const std::string file = dir.file("zank-app.conf"), other = dir.file("other.conf"), broken = dir.file("broken.conf");
  // This file is never written, so a row that names it tests a missing one.
  const std::string none = dir.file("none.conf");
  writeFile(file, "inbox = /from/file\nidle-timeout = 5\nlog = syslog\n");
  writeFile(other, "inbox = /from/other\n");
  // The good first line is there on purpose: if a run that should ignore this file read it, either
  // /from/broken or a refusal would show.
  writeFile(broken, "inbox = /from/broken\nbogus = 1\n");
  const struct {
    std::vector<std::string_view> args;
    // The file followed when the arguments name none. One given with --config takes its place and
    // is not laid over it: with other.conf the idle limit is back at 10 and the log unset, though
    // the default file sets both.
    std::string defaultFile;
    Action action;
    std::optional<std::string> inbox;
    int idleMinutes;
    std::optional<std::string> log;
    // In this table, the folder given to --list itself, or else the inbox in force, whether that
    // came from --inbox or the file. It stays empty for the other actions.
    std::vector<std::string> listed;
  } cases[] = {
      {{}, file, Action::Run, std::nullopt, 10, std::nullopt, {}},
      {{}, broken, Action::Run, std::nullopt, 10, std::nullopt, {}},
      {{"--inbox", "/cli"}, broken, Action::Run, "/cli", 10, std::nullopt, {}},
      {{"--telnet"}, file, Action::Run, "/from/file", 5, "syslog", {}},
      {{"--ssh"}, file, Action::Run, "/from/file", 5, "syslog", {}},
      {{"--door32", "/bbs/node1"}, file, Action::Run, "/from/file", 5, "syslog", {}},
      {{"--telnet", "--inbox", "/cli", "--log=stderr"}, file, Action::Run, "/cli", 5, "stderr", {}},
      {{"--idle-timeout", "7", "--telnet"}, file, Action::Run, "/from/file", 7, "syslog", {}},
      {{"--telnet", "--config", other}, file, Action::Run, "/from/other", 10, std::nullopt, {}},
      {{"--telnet"}, none, Action::Run, std::nullopt, 10, std::nullopt, {}},
      {{"--list"}, file, Action::List, "/from/file", 5, "syslog", {"/from/file"}},
      {{"--list", "--inbox", "/cli"}, file, Action::List, "/cli", 5, "syslog", {"/cli"}},
      {{"--list", "/srv/a"}, file, Action::List, "/from/file", 5, "syslog", {"/srv/a"}},
      {{"--list"}, none, Action::Refuse, std::nullopt, 10, std::nullopt, {}},
      {{"--show", "x.ART"}, broken, Action::Refuse, std::nullopt, 10, std::nullopt, {}},
      {{"--telnet"}, broken, Action::Refuse, std::nullopt, 10, std::nullopt, {}},
      {{"--telnet", "--help"}, broken, Action::Help, std::nullopt, 10, std::nullopt, {}},
      {{"--telnet", "--config", none}, file, Action::Refuse, std::nullopt, 10, std::nullopt, {}},
      {{"--config", other}, file, Action::Refuse, std::nullopt, 10, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " over " + c.defaultFile);
    // The null argument stands for an environment without an inbox variable, so a row's inbox can
    // come from the arguments or a file alone.
    const CommandLine line = configuredCommandLine(c.args, nullptr, c.defaultFile);
    EXPECT_EQ(line.action, c.action) << line.refusal;
    // Compared on refused rows too: the first line of broken.conf is good, yet its inbox must not
    // be left in a refused result.
    EXPECT_EQ(line.inbox, c.inbox);
    EXPECT_EQ(line.idleMinutes, c.idleMinutes);
    EXPECT_EQ(line.log, c.log);
    EXPECT_EQ(line.listed, c.listed);
  }
  // The file's origins, unless the command line names its own.
  writeFile(other, "web-origin = https://apply.example.org http://127.0.0.1:8080\n");
  EXPECT_EQ(configuredCommandLine({"--web"}, nullptr, other).webOrigins,
            (std::vector<std::string>{"https://apply.example.org", "http://127.0.0.1:8080"}));
  // One origin on the command line replaces both of the file's; the lists are not joined.
  EXPECT_EQ(configuredCommandLine({"--web", "--web-origin", "http://[::1]:8023"}, nullptr, other).webOrigins,
            std::vector<std::string>{"http://[::1]:8023"});
  // The closing slash alone makes this origin bad. The refusal names the file and line as for
  // other keys and quotes the offending word.
  writeFile(broken, "web-origin = https://apply.example.org/\n");
  EXPECT_EQ(configuredCommandLine({"--web"}, nullptr, broken).refusal,
            broken + ":1: web-origin needs origins such as https://apply.example.org or http://127.0.0.1:8080, not "
                     "'https://apply.example.org/'");
  // The file's inbox comes before ZANK_APP_INBOX, the option's before both.
  EXPECT_EQ(inboxDirectory(configuredCommandLine({"--telnet"}, "/from/variable", file), true), "/from/file");
  // inboxDirectory is not handed the variable, so its value has to reach it through the
  // CommandLine that configuredCommandLine returned.
  EXPECT_EQ(inboxDirectory(configuredCommandLine({"--telnet"}, "/from/variable", none), true), "/from/variable");
  // With the same missing file and no variable, the table above expects --list to be refused; the
  // variable is enough to give it a folder.
  EXPECT_EQ(configuredCommandLine({"--list"}, "/from/variable", none).listed, std::vector<std::string>{"/from/variable"});
}

// A balancer's settings and the inboxes of several hosts: the command line's
// balancers replace the file's, the file's inboxes are what --list lists
// without a folder, and its proxy-protocol key holds for telnet alone.
TEST(ConfigFile, TheBalancersAndTheInboxesOfSeveralHosts) {
  TempDirectory dir("zank-config");
  const std::string file = dir.file("zank-app.conf");
  // The inboxes are parted by two spaces and then by a tab, so a run of blanks of either kind must
  // count as one separator and leave no empty folder in the list.
  writeFile(file,
            "inbox = /var/lib/zank-app/inbox\nproxy-protocol = yes\ntrusted-proxy = 10.99.0.10 2001:db8::10\n"
            "inboxes = /srv/hosts/a  /srv/hosts/b\t/srv/hosts/c\n");
  using Strings = std::vector<std::string>;
  const struct {
    std::vector<std::string_view> args;
    Action action;
    // The file's yes is expected in the result of --ssh and --list as well as --telnet; the table
    // looks at the value carried, not at what a session does with it.
    bool proxyProtocol;
    Strings trusted;
    Strings listed;
  } cases[] = {
      {{"--telnet"}, Action::Run, true, {"10.99.0.10", "2001:db8::10"}, {}},
      {{"--telnet", "--trusted-proxy", "192.0.2.1"}, Action::Run, true, {"192.0.2.1"}, {}},
      {{"--ssh"}, Action::Run, true, {"10.99.0.10", "2001:db8::10"}, {}},
      {{"--list"}, Action::List, true, {"10.99.0.10", "2001:db8::10"}, {"/srv/hosts/a", "/srv/hosts/b", "/srv/hosts/c"}},
      {{"--list", "/elsewhere"}, Action::List, true, {"10.99.0.10", "2001:db8::10"}, {"/elsewhere"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = configuredCommandLine(c.args, nullptr, file);
    ASSERT_EQ(line.action, c.action) << line.refusal;
    EXPECT_EQ(line.proxyProtocol, c.proxyProtocol);
    EXPECT_EQ(line.trustedProxies, c.trusted);
    EXPECT_EQ(line.listed, c.listed);
    EXPECT_EQ(line.inbox, "/var/lib/zank-app/inbox") << "the sessions' inbox stays";
  }
  // Rewritten with no, so that the key's mere presence is not taken for a yes.
  writeFile(file, "proxy-protocol = no\n");
  EXPECT_FALSE(configuredCommandLine({"--telnet"}, nullptr, file).proxyProtocol);
}

// What the shell sees of a refused setting: the place and status 2, and no
// file made for a log that is no place.
TEST(ConfigFile, TheProgramRefusesABadSettingWithStatusTwo) {
  TempDirectory dir("zank-config");
  writeFile(dir.file("bad.conf"), "inbox = /in\nidle-timeout = soon\n");
  // The message begins with the place to mend: file and line for a setting, the dashed option for
  // an argument. In the last row --config lacks a mode to go with, and that is reported instead of
  // the bad line inside the file.
  const struct {
    std::string args;
    std::string said;
  } cases[] = {
      {"--list --config bad.conf",
       "zank-app: bad.conf:2: idle-timeout needs a number of minutes from 0 to 10080\n"},
      {"--telnet --log bogus", "zank-app: --log needs stderr, syslog, journal or a file's absolute path\n"},
      {"--config bad.conf", "zank-app: --config goes with --telnet, --web, --door32, --ssh, --list or --show\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Starts at a value no exit status has, so a status that was never filled in cannot match.
    int status = -1;
    // The shell enters the temporary directory first, so bad.conf is found by its relative name
    // and a stray file would land there. The time limit and the empty input keep a run that
    // wrongly starts a session from hanging the test, and standard error is joined to the output
    // to be compared.
    const std::string said = e2e::runProgram(
        {"sh", "-c", "cd " + e2e::shellQuote(dir.path()) + " && exec timeout 10 " ZANK_APP_BINARY " " + c.args +
                         " </dev/null 2>&1"},
        &status);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(status, kUsageExitStatus);
    // Had bogus been taken for a relative path, a file of that name would stand here beside
    // bad.conf.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"bad.conf"});
  }
}

}  // namespace
