// An applicant over SSH: OpenSSH's own sshd on a loopback port with a
// throwaway host key and client key, `ssh -tt` in tmux, a whole artist's
// application, and the file it leaves. The sshd runs from its absolute path
// with a config of the test's own, never the system's service.
//
// The account: with UsePAM off, sshd refuses an account whose password field
// is locked ("!..."), whatever the key. As root the test logs in as root when
// root's field is not locked (Debian's "*" is not), else it skips; as any
// other user it logs in as that user (an unprivileged sshd serves only its
// own user).

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "pane_walk.h"
#include "served_program.h"

namespace {

// The account to log in as, or empty with the reason in `why`.
std::string loginAccount(std::string& why) {
  const passwd* me = getpwuid(geteuid());
  if (me == nullptr) return why = "no account for this user", "";
  if (geteuid() != 0) return me->pw_name;
  std::ifstream shadow("/etc/shadow");
  for (std::string line; std::getline(shadow, line);) {
    if (!line.starts_with("root:")) continue;
    if (line.compare(5, 1, "!") == 0) return why = "root's password field is locked: sshd without PAM refuses it", "";
    return "root";
  }
  return why = "root has no line in /etc/shadow", "";
}

class Sshd {
 public:
  // `command`: what every login runs, whatever the client asks for.
  Sshd(const std::string& dir, const std::string& account, const std::string& command) : dir_(dir) {
    for (const char* key : {"host_key", "client_key"}) {
      int status = -1;
      e2e::runProgram({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir + "/" + key}, &status, true);
      if (status != 0) return;
    }
    writeFile(dir + "/authorized_keys", readFile(dir + "/client_key.pub"));
    if (geteuid() == 0) mkdir("/run/sshd", 0755);  // sshd's privilege separation needs it
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      const int port = net::freeLoopbackPort();
      writeFile(dir + "/sshd_config", "Port " + std::to_string(port) +
                                          "\nListenAddress 127.0.0.1\nHostKey " + dir + "/host_key\nPidFile " + dir +
                                          "/sshd.pid\nAuthorizedKeysFile " + dir +
                                          "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                          "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                                          "PermitRootLogin prohibit-password\nAllowUsers " +
                                          account + "\nPermitTTY yes\nLogLevel ERROR\nForceCommand " + command + "\n");
      pid_ = net::spawn({"/usr/sbin/sshd", "-D", "-e", "-f", dir + "/sshd_config"}, dir + "/sshd.log", true);
      if (pid_ < 0) return;
      for (int wait = 0; wait < 250 && !net::listensOn(port) && waitpid(pid_, nullptr, WNOHANG) == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (net::listensOn(port)) {
        port_ = port;
      } else {
        stop();
      }
    }
  }
  ~Sshd() { stop(); }

  int port() const { return port_; }
  std::string log() const { return readFile(dir_ + "/sshd.log"); }
  std::string clientKey() const { return dir_ + "/client_key"; }

 private:
  void stop() {
    if (pid_ < 0) return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(SshSession, AWholeApplicationOverSshLeavesItsFile) {
  if (!std::filesystem::exists("/usr/sbin/sshd")) GTEST_SKIP() << "/usr/sbin/sshd is not installed (openssh-server)";
  if (!net::commandAvailable("ssh") || !net::commandAvailable("ssh-keygen")) {
    GTEST_SKIP() << "ssh is not installed (openssh-client)";
  }
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  std::string why;
  const std::string account = loginAccount(why);
  if (account.empty()) GTEST_SKIP() << why;

  TempDirectory keys, files;
  const std::string program = "cd " + files.path() + " && exec env -u COLORTERM TERM=screen LC_ALL=C.UTF-8 " +
                              net::appBinary() + " --inbox " + files.path();
  Sshd sshd(keys.path(), account, program);
  ASSERT_NE(sshd.port(), 0) << sshd.log();

  // The command after the address is never run: ForceCommand runs the program.
  AppPane app("true", "ssh -tt -F /dev/null -p " + std::to_string(sshd.port()) + " -i " + sshd.clientKey() +
                          " -o BatchMode=yes -o IdentitiesOnly=yes -o StrictHostKeyChecking=no"
                          " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR " +
                          account + "@127.0.0.1");
  ASSERT_TRUE(app.start()) << app.pane().capture() << sshd.log();
  const net::Application artist = net::applicationFor(3);
  ASSERT_EQ(artist.role, Role::Artist);
  net::applyAsArtist(app, artist);
  if (HasFatalFailure()) return;
  EXPECT_EQ(app.exitStatus(), 0) << sshd.log();

  net::expectOneArtistFile(files, artist);
}

}  // namespace
