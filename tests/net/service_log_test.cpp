// Running it as a service, as the operator sees it: a log line for each
// session's start, each application and each end, on the operator's side
// only (socat's standard error, or syslog where standard error is the
// applicant's); an inbox that takes nothing refused before the applicant
// types; the group's command run for each application without holding the
// session.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "served_program.h"
#include "support/role_run.h"
#include "support/tmpfs_mount.h"

namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or a generous patience runs out.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = 20s) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string fileText(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored) ? readFile(path) : std::string();
}

// The lines of a log as standard error has them.
std::vector<std::string> logLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// socat serving `command` with its own and the sessions' standard error in
// `errors`, as an operator runs it.
net::LoopbackServer socatServing(const std::string& command, const std::string& errors) {
  return net::LoopbackServer(
      [command](int port) {
        return std::vector<std::string>{"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                                        "EXEC:" + command + ",nofork"};
      },
      errors);
}

TEST(ServiceLog, ASessionLogsItsStartItsApplicationAndItsEndForTheOperatorOnly) {
  if (const std::string reason = net::telnetServiceMissing(); !reason.empty()) GTEST_SKIP() << reason;
  TempDirectory inbox, work;
  const std::string errors = work.file("socat.err");
  const auto server = socatServing(net::telnetCommand(inbox.path()), errors);
  ASSERT_TRUE(server.listening());
  net::TelnetClient client;
  ASSERT_TRUE(client.connect(server.port()));
  const std::vector<std::string> problems = net::wholeApplicationProblems(client, 3, inbox.path());
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_TRUE(eventually([&] { return fileText(errors).find("event=end") != std::string::npos; })) << fileText(errors);
  const std::string log = fileText(errors);
  // Who came, as soon as they came; then what their terminal turned out to be.
  EXPECT_TRUE(std::regex_search(log, std::regex("zank-app\\[[0-9]+\\]: event=start how=telnet peer=127\\.0\\.0\\.1 port=[0-9]+\n"
                                                "zank-app\\[[0-9]+\\]: event=ready term=[a-z0-9.+_-]+ "
                                                "glyphs=(utf8|cp437) colors=(16|256|24bit) size=[0-9]+x[0-9]+\n")))
      << log;
  // The role named is the one applied for, and the file is that role's.
  const net::Application application = net::applicationFor(3);
  EXPECT_TRUE(std::regex_search(log, std::regex("event=application file=" + inbox.path() + "/[0-9T]+Z-[A-Z0-9]+-" +
                                                std::regex_replace(net::fileNameOf(application.role), std::regex("\\."), "\\.") +
                                                " role=" + std::string(roleName(application.role)) + " seconds=[0-9]+")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("event=end reason=finished status=0 seconds=[0-9]+"))) << log;
  // The applicant's own words never reach the log.
  EXPECT_EQ(log.find(application.answers.front()), std::string::npos) << log;
  EXPECT_EQ(client.dump().find("event="), std::string::npos) << "a log line reached the applicant";
}

// A client gone while the telnet options are still being agreed, before
// the program knows its terminal: the operator still reads who came, the
// start line before the end line.
TEST(ServiceLog, AClientGoneDuringTheNegotiationIsLoggedWithItsAddress) {
  if (const std::string reason = net::telnetServiceMissing(); !reason.empty()) GTEST_SKIP() << reason;
  TempDirectory inbox, work;
  const std::string errors = work.file("socat.err");
  const auto server = socatServing(net::telnetCommand(inbox.path()), errors);
  ASSERT_TRUE(server.listening());
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  // The program's first question, left unanswered.
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  unsigned char first = 0;
  ASSERT_EQ(recv(fd, &first, 1, 0), 1);
  EXPECT_EQ(first, 0xFF) << "a telnet command, IAC";
  close(fd);
  ASSERT_TRUE(eventually([&] { return fileText(errors).find("event=end") != std::string::npos; })) << fileText(errors);
  const std::vector<std::string> lines = logLines(fileText(errors));
  ASSERT_EQ(lines.size(), 2u) << fileText(errors);
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("event=start how=telnet peer=127\\.0\\.0\\.1 port=[0-9]+$"))) << lines[0];
  EXPECT_TRUE(std::regex_search(lines[1], std::regex("event=end reason=hung-up status=129 seconds=[0-9]+$"))) << lines[1];
}

// A folder of the test's own that takes datagrams as syslog's socket does.
class StandInSyslog {
 public:
  explicit StandInSyslog(const std::string& path) : path_(path), fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~StandInSyslog() { close(fd_); }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }
  // What came since the last look, within the patience, one message a string.
  std::vector<std::string> messages(std::chrono::milliseconds patience = 10s) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) {
        if (!got_.empty()) break;
        continue;
      }
      char buffer[2048];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) got_.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return std::exchange(got_, {});
  }

 private:
  std::string path_;
  int fd_;
  bool bound_ = false;
  std::vector<std::string> got_;
};

struct Launched {
  int status = -1;
  std::string applicantSaw;
  std::string stderrText;
};

// What the applicant's end of the socket pair got until `child` was done
// with it, and how `child` ended.
Launched awaitSession(pid_t child, int applicantEnd) {
  Launched launched;
  char buffer[4096];
  for (;;) {
    pollfd p{applicantEnd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(applicantEnd, buffer, sizeof buffer);
    if (n <= 0) break;
    launched.applicantSaw.append(buffer, static_cast<std::size_t>(n));
  }
  // A session still going after the patience hangs up here.
  close(applicantEnd);
  int status = 0;
  waitpid(child, &status, 0);
  launched.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return launched;
}

// The program on one end of a socket pair, as inetd or sshd would start it:
// standard error the socket too (`stderrShared`), or a file.
Launched launch(const std::vector<std::string>& args, const std::vector<std::string>& environment, bool stderrShared,
                const std::string& stderrFile) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  const pid_t child = net::startOnConnection(pair[0], args, environment, stderrShared ? std::string{} : stderrFile);
  close(pair[0]);
  Launched launched = awaitSession(child, pair[1]);
  if (!stderrShared) launched.stderrText = fileText(stderrFile);
  return launched;
}

// An inbox that takes nothing: the applicant hears one plain line before any
// screen, the session ends with 75, and the log says which folder and why,
// on the operator's side whichever way the session came.
TEST(ServiceLog, AnInboxThatTakesNothingIsRefusedBeforeTheApplicantTypes) {
  TempDirectory work;
  StandInSyslog syslog(work.file("log.sock"));
  ASSERT_TRUE(syslog.bound());
  const std::string missing = work.file("no-such-inbox");
  writeFile(work.file("a-file"), "not a folder");
  const std::vector<std::string> socat = {"SOCAT_PEERADDR=192.0.2.9", "SOCAT_PEERPORT=4711"};
  const struct {
    const char* name;
    const char* how;
    std::string inbox;
    std::vector<std::string> environment;
    bool stderrShared;
    bool toSyslog;
    std::string why;
    std::string peer;
  } cases[] = {
      {"socat: standard error is the operator's", "telnet", missing, socat, false, false, "No such file or directory",
       "peer=192.0.2.9 port=4711"},
      {"a plain file", "telnet", work.file("a-file"), socat, false, false, "Not a directory", "peer=192.0.2.9 port=4711"},
      {"inetd: one socket as 0, 1 and 2", "telnet", missing, {}, true, true, "No such file or directory", "peer=- port=-"},
      {"ssh: standard error is the applicant's", "ssh", missing, {"SSH_CONNECTION=192.0.2.7 50123 192.0.2.1 22"}, false, true,
       "No such file or directory", "peer=192.0.2.7 port=50123"},
      {"SSH_CONNECTION alone makes no SSH session", "telnet", missing, {"SSH_CONNECTION=192.0.2.7 50123 192.0.2.1 22"},
       false, false, "No such file or directory", "peer=192.0.2.7 port=50123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> environment = c.environment;
    environment.push_back("ZANK_APP_SYSLOG_SOCKET=" + syslog.path());
    environment.push_back("TERM=xterm");
    const Launched run =
        launch({"--" + std::string(c.how), "--inbox", c.inbox}, environment, c.stderrShared, work.file("err"));
    EXPECT_EQ(run.status, 75);
    EXPECT_EQ(run.applicantSaw, "applications are closed for the moment, please call again later\r\n");
    // Who came is logged first, whatever ends the session.
    const std::string start = "event=start how=" + std::string(c.how) + " " + c.peer;
    const std::string end = "event=end reason=refused status=75 inbox=" + c.inbox + " error=\"" + c.why + "\"";
    if (c.toSyslog) {
      const std::vector<std::string> messages = syslog.messages();
      ASSERT_EQ(messages.size(), 2u);
      for (const std::string& message : messages) {
        EXPECT_TRUE(std::regex_search(message, std::regex("^<(27|30)>[A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]{8} zank-app\\[[0-9]+\\]: ")))
            << message;
      }
      EXPECT_TRUE(messages[0].starts_with("<30>")) << "a start is news, not an error";
      EXPECT_TRUE(messages[0].ends_with(start)) << messages[0];
      EXPECT_TRUE(messages[1].starts_with("<27>")) << messages[1];
      EXPECT_TRUE(messages[1].ends_with(end)) << messages[1];
      EXPECT_EQ(run.stderrText, "");
    } else {
      const std::vector<std::string> lines = logLines(run.stderrText);
      ASSERT_EQ(lines.size(), 2u) << run.stderrText;
      EXPECT_TRUE(lines[0].ends_with(start)) << run.stderrText;
      EXPECT_TRUE(lines[1].ends_with(end)) << run.stderrText;
    }
  }
  EXPECT_TRUE(syslog.messages(100ms).empty()) << "two lines a session";
}

// "DEV:INODE" of `fd`, as systemd names a service's journal stream.
std::string streamName(int fd) {
  struct stat info {};
  fstat(fd, &info);
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Standard error one end of a socket pair standing in for the journal's
// stream: each line ranked in the `<N>` form and unnamed where
// JOURNAL_STREAM names that very stream (or --log journal says so), the
// name and PID of the plain form where the variable names another file.
// Syslog without its socket falls back to it, and says so once.
TEST(ServiceLog, TheJournalGetsEachLineRankedAndSyslogWithoutASocketFallsBackToIt) {
  TempDirectory work;
  const std::string missing = work.file("no-such-inbox");
  const std::string noSyslog = "ZANK_APP_SYSLOG_SOCKET=" + work.file("no-syslog.sock");
  const std::string end = "event=end reason=refused status=75 inbox=" + missing + " error=\"No such file or directory\"";
  const std::string noSocket = "event=no-syslog socket=" + work.file("no-syslog.sock") +
                               " error=\"No such file or directory\" log=stderr";
  enum class Stream { TheOne, Another, None };
  const struct {
    const char* name;
    Stream stream;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // patterns
  } cases[] = {
      {"the journal's stream", Stream::TheOne, {}, {"<6>event=start how=telnet peer=- port=-", "<3>" + end}},
      {"a variable inherited past a redirection", Stream::Another, {},
       {"zank-app\\[[0-9]+\\]: event=start how=telnet peer=- port=-", "zank-app\\[[0-9]+\\]: " + end}},
      {"--log journal without the variable", Stream::None, {"--log", "journal"},
       {"<6>event=start how=telnet peer=- port=-", "<3>" + end}},
      {"syslog without its socket, under the journal", Stream::TheOne, {"--log", "syslog"},
       {"<4>" + noSocket, "<6>event=start how=telnet peer=- port=-", "<3>" + end}},
      {"syslog without its socket, standard error a plain stream", Stream::None, {"--log", "syslog"},
       {"zank-app\\[[0-9]+\\]: " + noSocket, "zank-app\\[[0-9]+\\]: event=start how=telnet peer=- port=-",
        "zank-app\\[[0-9]+\\]: " + end}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int connection[2], journal[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, journal), 0);
    std::vector<std::string> environment = {"TERM=xterm", noSyslog};
    if (c.stream == Stream::TheOne) environment.push_back("JOURNAL_STREAM=" + streamName(journal[0]));
    if (c.stream == Stream::Another) environment.push_back("JOURNAL_STREAM=" + streamName(journal[1]));
    std::vector<std::string> args = {"--telnet", "--inbox", missing};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const pid_t child = net::startWithStderr(connection[0], args, environment, journal[0]);
    close(connection[0]);
    close(journal[0]);
    const Launched run = awaitSession(child, connection[1]);
    EXPECT_EQ(run.status, 75);
    std::string logged;
    char buffer[4096];
    for (ssize_t n; (n = read(journal[1], buffer, sizeof buffer)) > 0;) logged.append(buffer, static_cast<std::size_t>(n));
    close(journal[1]);
    const std::vector<std::string> lines = logLines(logged);
    ASSERT_EQ(lines.size(), c.lines.size()) << logged;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.lines[i]))) << lines[i];
  }
}

// Syslog without its socket where standard error is the applicant's, as
// inetd gives one socket as 0, 1 and 2: the lines go nowhere, and not a
// word of them reaches the applicant.
TEST(ServiceLog, SyslogWithoutASocketSaysNothingToTheApplicant) {
  TempDirectory work;
  const Launched run = launch({"--telnet", "--inbox", work.file("no-such-inbox")},
                              {"TERM=xterm", "ZANK_APP_SYSLOG_SOCKET=" + work.file("no-syslog.sock")}, true, "");
  EXPECT_EQ(run.status, 75);
  EXPECT_EQ(run.applicantSaw, "applications are closed for the moment, please call again later\r\n");
}

// The names in `folder`, hidden ones too, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// `disk` filled with one file to the last block, then `blocksLeft` of them
// given back; the names in it, or none where it would not fill.
std::vector<std::string> fillBlocks(const std::string& disk, int blocksLeft) {
  const int fd = open((disk + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return {};
  const std::string block(4096, 'f');
  off_t filled = 0;
  for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) filled += n;
  const bool full = errno == ENOSPC && filled >= blocksLeft * 4096;
  const bool givenBack = full && ftruncate(fd, filled - blocksLeft * 4096) == 0;
  close(fd);
  return givenBack ? namesIn(disk) : std::vector<std::string>{};
}

// `disk` filled with empty files until it takes no more.
std::vector<std::string> fillFiles(const std::string& disk) {
  for (int i = 0; i < 100000; ++i) {
    const int fd = open((disk + "/F" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == ENOSPC ? namesIn(disk) : std::vector<std::string>{};
    close(fd);
  }
  return {};
}

// An inbox on a file system without room for the largest application, or
// without a file to hold it, is refused as one that takes nothing: before
// the applicant types, not with a full disk's failure at the end.
TEST(ServiceLog, AnInboxWithoutRoomIsRefusedBeforeTheApplicantTypes) {
  enum class Fill { Blocks, Files };
  const struct {
    const char* name;
    const char* options;
    Fill fill;
    int blocksLeft;
    std::string why;  // a pattern
  } cases[] = {
      {"no block free", "size=64k,mode=0755", Fill::Blocks, 0, "no room: 0 KiB free, [0-9]+ KiB needed"},
      {"one block free", "size=64k,mode=0755", Fill::Blocks, 1, "no room: 4 KiB free, [0-9]+ KiB needed"},
      {"no file free", "size=1m,nr_inodes=8,mode=0755", Fill::Files, 0, "no room: 0 inodes free, [0-9]+ needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory work;
    const std::string disk = work.file("disk");
    TmpfsMount mount(disk, c.options);
    if (!mount.mounted()) GTEST_SKIP() << "no small file system to fill: " << mount.refusal();
    const std::vector<std::string> filled = c.fill == Fill::Blocks ? fillBlocks(disk, c.blocksLeft) : fillFiles(disk);
    ASSERT_FALSE(filled.empty());
    const Launched run =
        launch({"--telnet", "--inbox", disk}, {"TERM=xterm", "SOCAT_PEERADDR=192.0.2.9", "SOCAT_PEERPORT=4711"}, false,
               work.file("err"));
    EXPECT_EQ(run.status, 75);
    EXPECT_EQ(run.applicantSaw, "applications are closed for the moment, please call again later\r\n");
    EXPECT_TRUE(std::regex_search(
        run.stderrText, std::regex("event=end reason=refused status=75 inbox=" + disk + " error=\"" + c.why + "\"")))
        << run.stderrText;
    EXPECT_EQ(namesIn(disk), filled) << "the check leaves nothing behind";
  }
}

// An inbox on a file system mounted read-only takes nothing either: refused
// before the applicant types, with the system's words.
TEST(ServiceLog, AnInboxOnAReadOnlyFileSystemIsRefusedBeforeTheApplicantTypes) {
  TempDirectory work;
  const std::string disk = work.file("disk");
  TmpfsMount mount(disk, "size=1m,mode=0755", MS_RDONLY);
  if (!mount.mounted()) GTEST_SKIP() << "no file system to mount read-only: " << mount.refusal();
  const Launched run = launch({"--telnet", "--inbox", disk},
                              {"TERM=xterm", "SOCAT_PEERADDR=192.0.2.9", "SOCAT_PEERPORT=4711"}, false, work.file("err"));
  EXPECT_EQ(run.status, 75);
  EXPECT_EQ(run.applicantSaw, "applications are closed for the moment, please call again later\r\n");
  EXPECT_NE(run.stderrText.find("event=end reason=refused status=75 inbox=" + disk + " error=\"Read-only file system\""),
            std::string::npos)
      << run.stderrText;
}

// The group's command: run for the application just placed with the file,
// the role and the peer in its environment; its status and first line of
// error output logged; the session does not wait for it.
TEST(ServiceLog, TheGroupsCommandRunsForEachApplicationWithoutHoldingTheSession) {
  if (const std::string reason = net::telnetServiceMissing(); !reason.empty()) GTEST_SKIP() << reason;
  TempDirectory inbox, work;
  const std::string script = work.file("on-application");
  // It waits for the test's word, so the session's end can be seen first.
  writeFile(script, "#!/bin/sh\n"
                    "i=0; while [ ! -e " + work.file("go") + " ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n"
                    "cp \"$ZANK_APP_FILE\" " + work.file("copy") + "\n"
                    "echo \"$ZANK_APP_ROLE $ZANK_APP_PEER\" > " + work.file("env") + "\n"
                    "echo 'the list is full' >&2; echo second >&2; exit 3\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const std::string errors = work.file("socat.err");
  const auto server = socatServing(net::telnetCommand(inbox.path()) + " --on-application " + script, errors);
  ASSERT_TRUE(server.listening());
  net::TelnetClient client;
  ASSERT_TRUE(client.connect(server.port()));
  const std::vector<std::string> problems = net::wholeApplicationProblems(client, 4, inbox.path());
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_TRUE(eventually([&] { return fileText(errors).find("event=end") != std::string::npos; })) << fileText(errors);
  EXPECT_TRUE(client.waitClosed(10s)) << "the connection stays open while the command runs";
  EXPECT_EQ(fileText(work.file("copy")), "") << "the session waited for the command";
  writeFile(work.file("go"), "");
  ASSERT_TRUE(eventually([&] { return fileText(errors).find("event=notified") != std::string::npos; })) << fileText(errors);
  std::vector<std::string> placed;
  for (const auto& entry : std::filesystem::directory_iterator(inbox.path())) placed.push_back(entry.path().string());
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(fileText(work.file("copy")), readFile(placed[0]));
  const std::string role(roleName(net::applicationFor(4).role));
  EXPECT_TRUE(std::regex_match(fileText(work.file("env")), std::regex(role + " 127\\.0\\.0\\.1:[0-9]+\n")))
      << fileText(work.file("env"));
  EXPECT_NE(fileText(errors).find("event=notified file=" + placed[0] + " status=3 error=\"the list is full\""),
            std::string::npos)
      << fileText(errors);
}

// The failure line the applicant sees is the operator's to read too, with
// the folder and the system's words.
TEST(ServiceLog, AFailureShownToTheApplicantIsLoggedWithThePathAndTheSystemsWords) {
  if (const std::string reason = net::telnetServiceMissing(); !reason.empty()) GTEST_SKIP() << reason;
  TempDirectory work;
  const std::string inbox = work.file("inbox");
  std::filesystem::create_directory(inbox);
  const std::string errors = work.file("socat.err");
  const auto server = socatServing(net::telnetCommand(inbox), errors);
  ASSERT_TRUE(server.listening());
  net::TelnetClient client;
  ASSERT_TRUE(client.connect(server.port()));
  ASSERT_TRUE(client.waitFor(net::titlePrompt())) << client.dump();
  // Gone after the check at the start, before the form opens its file.
  std::filesystem::remove_all(inbox);
  static_cast<void>(net::runSession(client, 2, net::SessionMode::Full));
  ASSERT_TRUE(eventually([&] { return fileText(errors).find("event=end") != std::string::npos; })) << fileText(errors);
  const std::string log = fileText(errors);
  EXPECT_TRUE(std::regex_search(log, std::regex("event=end reason=failure status=1 failure=76 location=[0-9]+ path=" + inbox +
                                                " error=\"" + inbox + "(/ZANK-APP\\.[A-Z]+)?: No such file or directory\"")))
      << log;
}

}  // namespace
