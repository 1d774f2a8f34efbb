// Applicants over SSH as the manual sets it up, with OpenSSH's own sshd and
// ssh: a throwaway system account made as the manual makes apply (its login
// shell the installed zank-app-login, its password empty), and an sshd on a
// loopback port with a config of the test's own (its own host key, UsePAM
// off) ending in the installed zank-app-sshd.conf for that account. The
// main config lets sshd run the sftp subsystem itself, which only the
// Match block's ForceCommand keeps from passing the login shell by.
//
// The client logs in with no password prompt at all: with PermitEmptyPasswords
// an empty password passes sshd's first method, "none". Making the account
// needs root; elsewhere the tests skip.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/installed_copy.h"
#include "pane_walk.h"
#include "served_program.h"

namespace {

const char* const kInbox = "/var/lib/zank-app/inbox";

// The program's own complaint when it has no terminal: one line, status 1.
const std::regex kNoTerminal("zank-app: [^\n]*\n");

std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
  std::string result = text;
  for (auto at = result.find(from); at != std::string::npos; at = result.find(from, at + to.size())) {
    result.replace(at, from.size(), to);
  }
  return result;
}

// A command's standard output and errors together, with no input, and never
// more than a minute.
std::string run(const std::vector<std::string>& command, int& status) {
  std::vector<std::string> argv = {"sh", "-c", "exec timeout 60 \"$@\" </dev/null 2>&1", "sh"};
  argv.insert(argv.end(), command.begin(), command.end());
  return e2e::runProgram(argv, &status);
}

// A system account with `shell` as its login shell and an empty password,
// removed again at the end.
class LoginAccount {
 public:
  LoginAccount(const std::string& shell, const std::string& home) : name_("zank-t" + std::to_string(getpid())) {
    int status = -1;
    run({"useradd", "--system", "--user-group", "--home-dir", home, "--shell", shell, "--comment",
         "zank-app test account", name_},
        status);
    if (status != 0) return;
    made_ = true;
    run({"passwd", "-d", name_}, status);
    const passwd* entry = getpwnam(name_.c_str());
    if (status != 0 || entry == nullptr) return;
    uid_ = entry->pw_uid;
    ready_ = true;
  }
  ~LoginAccount() {
    int status = -1;
    if (made_) run({"userdel", name_}, status);
  }
  LoginAccount(const LoginAccount&) = delete;
  LoginAccount& operator=(const LoginAccount&) = delete;

  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }

 private:
  std::string name_;
  bool made_ = false, ready_ = false;
  uid_t uid_ = 0;
};

class SshLogin : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making a login account needs root";
    if (!std::filesystem::exists("/usr/sbin/sshd")) GTEST_SKIP() << "/usr/sbin/sshd is not installed (openssh-server)";
    for (const char* tool : {"ssh", "ssh-keygen", "useradd", "socat"}) {
      if (!net::commandAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_TRUE(copy_.installed()) << copy_.log();
    // The account reaches the installed program, and its inbox is its own.
    ASSERT_EQ(chmod(copy_.prefix().c_str(), 0755), 0);
    const std::string login = copy_.file("libexec/zank-app/zank-app-login");
    writeFile(login, replaced(readFile(login), kInbox, inbox_.path()));
    account_ = std::make_unique<LoginAccount>(login, copy_.prefix());
    ASSERT_TRUE(account_->ready());
    ASSERT_EQ(chown(inbox_.path().c_str(), account_->uid(), static_cast<gid_t>(-1)), 0);

    int status = -1;
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keys_.file("host_key")}, status);
    ASSERT_EQ(status, 0);
    mkdir("/run/sshd", 0755);  // sshd's privilege separation needs it
    // The installed block for this account; a connection without a session
    // is closed after a second rather than a minute.
    std::string block = readFile(copy_.file("share/doc/zank-app/deploy/zank-app-sshd.conf"));
    block = replaced(block, "Match User apply", "Match User " + account_->name());
    block = replaced(block, "UnusedConnectionTimeout 1m", "UnusedConnectionTimeout 1s");
    ASSERT_NE(block.find("UnusedConnectionTimeout 1s"), std::string::npos) << block;
    sshd_ = std::make_unique<net::LoopbackServer>(
        [&](int port) {
          const std::string config = keys_.file("sshd_config");
          writeFile(config, "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " +
                                keys_.file("host_key") + "\nPidFile " + keys_.file("sshd.pid") +
                                "\nUsePAM no\nKbdInteractiveAuthentication no\nAllowUsers " + account_->name() +
                                "\nSubsystem sftp internal-sftp\nLogLevel VERBOSE\n" + block);
          return std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f", config};
        },
        keys_.file("sshd.log"));
    ASSERT_TRUE(sshd_->listening()) << sshdLog();
  }

  std::string sshdLog() const { return readFile(keys_.file("sshd.log")); }

  // ssh to the account on the test's sshd, with `options` before the
  // address and `after` behind it.
  std::vector<std::string> ssh(const std::vector<std::string>& options, const std::vector<std::string>& after = {}) {
    std::vector<std::string> argv = {"ssh", "-F", "/dev/null", "-p", std::to_string(sshd_->port()),
                                     "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                     "-o", "LogLevel=ERROR", "-o", "BatchMode=yes",
                                     "-o", "PubkeyAuthentication=no"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(account_->name() + "@127.0.0.1");
    argv.insert(argv.end(), after.begin(), after.end());
    return argv;
  }

  InstalledCopy copy_;
  TempDirectory inbox_, keys_;
  std::unique_ptr<LoginAccount> account_;
  std::unique_ptr<net::LoopbackServer> sshd_;
};

TEST_F(SshLogin, AWholeApplicationLandsInTheInbox) {
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  std::string command;
  for (const std::string& word : ssh({"-tt"})) command += e2e::shellQuote(word) + " ";
  // The command after the address is never run: the login shell runs the program.
  AppPane app("true", command);
  ASSERT_TRUE(app.start()) << app.pane().capture() << sshdLog();
  const net::Application artist = net::applicationFor(3);
  ASSERT_EQ(artist.role, Role::Artist);
  net::applyAsArtist(app, artist);
  if (HasFatalFailure()) return;
  EXPECT_EQ(app.exitStatus(), 0) << sshdLog();
  net::expectOneArtistFile(inbox_, artist);
}

TEST_F(SshLogin, WhateverTheClientAsksForOnlyTheProgramRuns) {
  struct Ask {
    const char* what;
    std::vector<std::string> options, after;
  };
  for (const Ask& ask : std::initializer_list<Ask>{
           {"a command", {}, {"echo pwned; touch " + inbox_.file("pwned")}},
           {"a shell without a terminal", {"-T"}, {}},
       }) {
    int status = -1;
    const std::string said = run(ssh(ask.options, ask.after), status);
    EXPECT_TRUE(std::regex_match(said, kNoTerminal)) << ask.what << ": " << said << sshdLog();
    EXPECT_EQ(status, 1) << ask.what;
  }
  EXPECT_EQ(inbox_.entries(), std::vector<std::string>{});

  // The sftp subsystem, which this sshd would serve itself: the program
  // answers instead, so the sftp client gets no listing of the account's
  // home (nor of anything).
  if (!net::commandAvailable("sftp")) return;
  writeFile(keys_.file("batch"), "ls -a\n");
  std::vector<std::string> sftp = ssh({"-b", keys_.file("batch")});
  sftp[0] = "sftp";
  sftp[3] = "-P";  // sftp's port option
  int status = -1;
  const std::string said = run(sftp, status);
  EXPECT_NE(status, 0) << said;
  EXPECT_EQ(said.find("bin"), std::string::npos) << said;
}

TEST_F(SshLogin, ForwardingNeverReachesItsTargetAndAConnectionWithoutASessionIsClosed) {
  // The target would leave a file for each connection that reached it.
  TempDirectory reached;
  net::SocatServer target("touch " + reached.file("reached"));
  ASSERT_TRUE(target.listening());
  const std::string to = "127.0.0.1:" + std::to_string(target.port());

  // -L: ssh listens here; what comes in is refused at sshd and closed.
  net::LoopbackServer local([&](int port) { return ssh({"-N", "-L", std::to_string(port) + ":" + to}); },
                            keys_.file("local.log"));
  ASSERT_TRUE(local.listening()) << readFile(keys_.file("local.log")) << sshdLog();
  net::TelnetClient client;
  ASSERT_TRUE(client.connect(local.port()));
  EXPECT_TRUE(client.waitClosed());
  EXPECT_EQ(client.bytesReceived(), 0u);
  // -N opens no session: sshd closes the connection by itself.
  int status = 0;
  EXPECT_TRUE(local.waitEnded(std::chrono::seconds(30), &status)) << sshdLog();
  EXPECT_EQ(status, 255);

  // -W (standard input as the forwarded connection) and -R are refused too.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-W", to},
                                                  std::vector<std::string>{"-N", "-o", "ExitOnForwardFailure=yes",
                                                                           "-R", "0:" + to}}) {
    const std::string said = run(ssh(options), status);
    EXPECT_EQ(status, 255) << options[0] << ": " << said;
  }
  EXPECT_EQ(reached.entries(), std::vector<std::string>{});
}

TEST_F(SshLogin, SuWithAnotherShellRunsOnlyTheProgram) {
  for (const char* tool : {"su", "setpriv"}) {
    if (!net::commandAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // su heeds --shell only from root, and only for an account whose shell is
  // in /etc/shells: an unprivileged user asks.
  int status = -1;
  const std::string said =
      run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "su", "--shell=/bin/sh", "--command",
           "echo pwned", account_->name()},
          status);
  EXPECT_EQ(said.find("pwned"), std::string::npos) << said;
  std::smatch last;
  EXPECT_TRUE(std::regex_search(said, last, std::regex("zank-app: [^\n]*\n$"))) << said;
  EXPECT_EQ(status, 1) << said;
}

}  // namespace
