/*
 * Checks the session log from the text of one line to the file it ends up in. logLine builds an
 * event with its key=value pairs, SessionLog::choose picks the destination, and open and write put
 * lines there. sessionPeer supplies the caller's address when there is no socket to ask. The peer
 * test changes the process's environment and has to clear it again.
 */
#include "service/session_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "support/role_run.h"

namespace {

// Spaces, quotes, equals signs, backslashes, control bytes and bytes above ASCII force quotes, and
// so does an empty value. Inside them a quote or backslash gets a backslash, and an unprintable
// byte becomes \x with two hex digits, so a newline is written \x0a and cannot start a second
// line.
TEST(SessionLog, ValuesArePlainWordsOrQuotedSoALineAlwaysSplitsTheSameWay) {
  const struct {
    std::string value;
    std::string written;
  } cases[] = {
      {"telnet", "telnet"},
      {"127.0.0.1", "127.0.0.1"},
      {"No such file or directory", "\"No such file or directory\""},
      {"", "\"\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nbreak", "\"line\\x0abreak\""},
      {"\x1b[2J", "\"\\x1b[2J\""},
      {"\xdb\xb0", "\"\\xdb\\xb0\""},
  };
  for (const auto& c : cases) EXPECT_EQ(logLine("end", {{"error", c.value}}), "event=end error=" + c.written) << c.value;
}

TEST(SessionLog, WhereTheLinesGoByTheOptionAndWhoseStandardErrorItIs) {
  using Where = SessionLog::Where;
  const struct {
    std::optional<std::string> log;
    bool network;
    // Matters when no log is named: a network session whose standard error is shared goes to
    // syslog. An explicit stderr is kept even then.
    bool stderrShared;
    bool stderrJournal;
    Where where;
  } cases[] = {
      {std::nullopt, false, false, false, Where::Nowhere},  // a local run logs nothing
      {std::nullopt, false, false, true, Where::Nowhere},
      {std::nullopt, true, false, false, Where::Stderr},
      {std::nullopt, true, false, true, Where::Journal},
      {std::nullopt, true, true, false, Where::Syslog},
      {"stderr", true, true, false, Where::Stderr},
      {"stderr", false, false, true, Where::Journal},
      {"journal", true, false, false, Where::Journal},  // the <N> form wherever standard error goes
      {"syslog", false, false, true, Where::Syslog},
      {"/var/log/zank-app.log", true, true, true, Where::File},
  };
  for (const auto& c : cases) {
    CommandLine line;
    line.log = c.log;
    EXPECT_EQ(SessionLog::choose(line, c.network, c.stderrShared, c.stderrJournal), c.where)
        << c.log.value_or("-") << " network=" << c.network << " shared=" << c.stderrShared
        << " journal=" << c.stderrJournal;
  }
}

// Without a socket, the peer comes from socat's or sshd's variables, and
// only as address characters: a variable cannot put words into the log.
TEST(SessionLog, ThePeerFromTheEnvironmentIsTakenOnlyAsAnAddress) {
  const struct {
    const char* socatAddress;
    const char* socatPort;
    const char* ssh;
    Peer peer;
  } cases[] = {
      {"192.0.2.5", "4000", nullptr, {"192.0.2.5", "4000"}},
      {"2001:db8::1", "22", nullptr, {"2001:db8::1", "22"}},
      {nullptr, nullptr, "192.0.2.7 50123 192.0.2.1 22", {"192.0.2.7", "50123"}},
      {"x; rm -rf /", "1", "192.0.2.7 50123 192.0.2.1 22", {"192.0.2.7", "50123"}},
      {nullptr, nullptr, "evil\nevent=end 1 2 3", {"-", "-"}},
      {nullptr, nullptr, nullptr, {"-", "-"}},
  };
  for (const auto& c : cases) {
    // A null value removes the variable, so nothing set by an earlier row is left for the next.
    const auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    set("SOCAT_PEERADDR", c.socatAddress);
    set("SOCAT_PEERPORT", c.socatPort);
    set("SSH_CONNECTION", c.ssh);
    // No descriptor has the number -1, so the variables are the one source left. A socat address
    // that is no address is passed over for sshd's, whose first two fields are taken.
    const Peer peer = sessionPeer(-1);
    EXPECT_EQ(peer.address, c.peer.address);
    EXPECT_EQ(peer.port, c.peer.port);
  }
  unsetenv("SOCAT_PEERADDR");
  unsetenv("SOCAT_PEERPORT");
  unsetenv("SSH_CONNECTION");
}

TEST(SessionLog, AFileLogIsAppendedToWithTheTimeAndKeptFromOthers) {
  TempDirectory dir("zank-log");
  const std::string path = dir.file("zank-app.log");
  writeFile(path, "an earlier line\n");
  std::string error;
  auto log = SessionLog::open(SessionLog::Where::File, path, error);
  ASSERT_NE(log, nullptr) << error;
  log->write(logLine("end", {{"reason", "finished"}}));
  const std::string text = readFile(path);
  EXPECT_TRUE(std::regex_match(
      text, std::regex("an earlier line\n[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z zank-app\\[[0-9]+\\]: event=end reason=finished\n")))
      << text;
  // The first file was made by writeFile. Removing it makes open create a new one, whose mode is
  // then the log's own choice.
  std::filesystem::remove(path);
  ASSERT_NE(SessionLog::open(SessionLog::Where::File, path, error), nullptr);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask comes to 0037: write and execute for the group, and everything for others. A mode of
  // 0640 passes, while 0644 leaves 4.
  EXPECT_EQ(info.st_mode & 0077 & ~0740, 0u) << "readable by the group at most";
  EXPECT_EQ(SessionLog::open(SessionLog::Where::File, dir.file("no/such/folder.log"), error), nullptr);
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
