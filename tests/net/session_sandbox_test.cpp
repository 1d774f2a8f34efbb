// A session as the installed zank-app@.service runs it, short of systemd
// itself (which cannot be PID 1 here): the unit's own command line under
// systemd-socket-activate, which hands each connection it accepts over as
// standard input and output as Accept=yes does. In a network namespace of
// its own (PrivateNetwork=) with the unit's umask, the session still serves
// its connection and leaves a file readable by the inbox's group alone; and
// every system call of whole sessions is one the unit's SystemCallFilter=
// lets through.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/installed_copy.h"
#include "support/role_run.h"
#include "served_program.h"

namespace {

const char* const kInbox = "/var/lib/zank-app/inbox";

struct Session {
  int number;
  net::SessionMode mode;
};

// The service as installed, its ExecStart words with `inbox` for the
// inbox's path and, unless empty, `program` for the program's.
struct SessionUnit {
  std::string text;
  std::vector<std::string> command;

  SessionUnit(const InstalledCopy& copy, const std::string& inbox, const std::string& program = "")
      : text(readFile(copy.file("lib/systemd/system/zank-app@.service"))),
        command(net::words(net::unitSetting(text, "ExecStart"))) {
    for (std::string& word : command) {
      if (word == kInbox) word = inbox;
    }
    if (!program.empty() && !command.empty()) command[0] = program;
  }
};

std::string why(const std::string& log) { return "the server said:\n" + readFile(log); }

TEST(SessionSandbox, WithNoNetworkTheUnitsCommandServesItsConnectionIntoAGroupsInbox) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace and an inbox of another group need root";
  for (const char* tool : {"systemd-socket-activate", "unshare"}) {
    if (!net::commandAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  // The inbox as the manual makes it: set-group-ID, of the readers' group.
  TempDirectory inbox, logs;
  const group* readers = getgrnam("users");
  ASSERT_NE(readers, nullptr);
  ASSERT_EQ(chown(inbox.path().c_str(), static_cast<uid_t>(-1), readers->gr_gid), 0);
  ASSERT_EQ(chmod(inbox.path().c_str(), 02750), 0);

  const SessionUnit unit(copy, inbox.path());
  const std::string umask = net::unitSetting(unit.text, "UMask");
  ASSERT_FALSE(umask.empty()) << unit.text;
  std::vector<std::string> command = {"sh", "-c", "umask " + umask + " && exec unshare -n \"$@\"", "sh"};
  command.insert(command.end(), unit.command.begin(), unit.command.end());
  net::LoopbackServer server(net::socketActivated(command), logs.file("server.log"));
  ASSERT_TRUE(server.listening()) << why(logs.file("server.log"));

  net::TelnetClient client;
  ASSERT_TRUE(client.connect(server.port()));
  ASSERT_TRUE(client.waitFor(net::titlePrompt())) << client.dump() << why(logs.file("server.log"));
  const std::vector<pid_t> sessions = net::processesOf(copy.file("bin/zank-app"));
  ASSERT_EQ(sessions.size(), 1u);
  namespace fs = std::filesystem;
  EXPECT_NE(fs::read_symlink("/proc/" + std::to_string(sessions[0]) + "/ns/net"), fs::read_symlink("/proc/self/ns/net"));

  EXPECT_EQ(net::wholeApplicationProblems(client, 3, inbox.path()), std::vector<std::string>{});
  for (const std::string& name : inbox.entries()) {
    struct stat info {};
    ASSERT_EQ(stat(inbox.file(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << name << ": mode " << std::oct << (info.st_mode & 07777);
    EXPECT_EQ(info.st_gid, readers->gr_gid) << name;
  }
}

// Each group that `systemd-analyze syscall-filter` lists, with its members:
// system calls and further groups.
std::map<std::string, std::vector<std::string>> syscallGroups() {
  std::map<std::string, std::vector<std::string>> groups;
  std::istringstream listing(e2e::runProgram({"systemd-analyze", "syscall-filter", "--no-pager"}, nullptr, true));
  std::string current;
  for (std::string line; std::getline(listing, line);) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::string word = line.substr(start);
    if (start == 0) {
      // A group's name, or the notes after the last group.
      current = word.starts_with("@") ? word : "";
    } else if (!current.empty() && !word.starts_with("#")) {
      groups[current].push_back(word);
    }
  }
  return groups;
}

// The system calls of `name`, a system call or a group; an unknown group
// goes into `unknown`.
void expand(const std::map<std::string, std::vector<std::string>>& groups, const std::string& name,
            std::set<std::string>& calls, std::set<std::string>& unknown) {
  if (!name.starts_with("@")) {
    calls.insert(name);
    return;
  }
  const auto found = groups.find(name);
  if (found == groups.end()) {
    unknown.insert(name);
    return;
  }
  for (const std::string& member : found->second) expand(groups, member, calls, unknown);
}

TEST(SessionSandbox, EverySystemCallOfWholeSessionsIsOneTheUnitsFilterAllows) {
  if (net::plainBinary().empty()) GTEST_SKIP() << "ZANK_MEMCHECK_BINARY names no build without sanitizers (make test sets it)";
  for (const char* tool : {"systemd-socket-activate", "systemd-analyze", "strace"}) {
    if (!net::commandAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  TempDirectory inbox, traces, logs;
  const SessionUnit unit(copy, inbox.path(), net::plainBinary());

  const std::string filter = net::unitSetting(unit.text, "SystemCallFilter");
  ASSERT_FALSE(filter.empty() || filter.starts_with("~")) << "an allow list, not a deny list: " << filter;
  const auto groups = syscallGroups();
  std::set<std::string> allowed, unknown;
  for (const std::string& name : net::words(filter)) expand(groups, name, allowed, unknown);
  ASSERT_EQ(unknown, std::set<std::string>{});

  // One trace file per process; "+++" closes it when the process has ended.
  std::vector<std::string> command = {"strace", "-ff", "-q", "-o", traces.file("trace")};
  command.insert(command.end(), unit.command.begin(), unit.command.end());
  net::LoopbackServer server(net::socketActivated(command), logs.file("server.log"));
  ASSERT_TRUE(server.listening()) << why(logs.file("server.log"));
  const std::vector<Session> sessions = {{3, net::SessionMode::Full},
                                         {5, net::SessionMode::Hostile},
                                         {7, net::SessionMode::BreakOff},
                                         {8, net::SessionMode::Drop}};
  for (const Session& session : sessions) {
    net::TelnetClient client;
    ASSERT_TRUE(client.connect(server.port()));
    EXPECT_EQ(net::runSession(client, session.number, session.mode), "") << net::modeName(session.mode);
  }
  const auto ended = [&] {
    const std::vector<std::string> names = traces.entries();
    return names.size() == sessions.size() && std::all_of(names.begin(), names.end(), [&](const std::string& name) {
             return readFile(traces.file(name)).find("\n+++ ") != std::string::npos;
           });
  };
  ASSERT_TRUE(e2e::TmuxPane::waitUntil(ended)) << testing::PrintToString(traces.entries());

  std::set<std::string> traced, outside;
  const std::regex call("^([a-z0-9_]+)\\(");
  for (const std::string& name : traces.entries()) {
    std::istringstream lines(readFile(traces.file(name)));
    for (std::string line; std::getline(lines, line);) {
      std::smatch found;
      if (!std::regex_search(line, found, call)) continue;
      traced.insert(found[1]);
      if (allowed.count(found[1]) == 0) outside.insert(found[1]);
    }
  }
  EXPECT_GT(traced.size(), 10u) << testing::PrintToString(traced);
  EXPECT_EQ(outside, std::set<std::string>{}) << "traced: " << testing::PrintToString(traced);
}

}  // namespace
