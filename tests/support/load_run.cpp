/*
 * Starts a server on a loopback port, runs many client processes against it at once, samples the
 * served program in /proc and checks the files left in the inbox. LoopbackServer picks a port,
 * starts its command through spawn and counts it as up once listensOn sees it; a pid_ of -1 means
 * no child is left to signal or reap. runLoad expects a server already listening on the given
 * port, and its outcomes are what inboxProblems compares with the inbox, so that check comes after
 * the run.
 */
#include "support/load_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/pty_process.h"

// POSIX leaves this declaration to the program; spawn passes it on so that children inherit our
// environment.
extern char** environ;

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

std::string readAll(const std::filesystem::path& path) { return readWholeFile(path.string()); }

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::string& errors, bool ownGroup) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // O_TRUNC empties the file at every start, so after several attempts by LoopbackServer it holds
  // only the last one's errors.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child lead a group whose id is its own pid, which is what lets kill(-pid)
    // reach it and its descendants.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the call; posix_spawnp wants char*
  // but does not write through them.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // The pid is unspecified after a failure, so it is set back to -1 for callers to test.
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Waits for `pid` until `deadline`, then kills it; its exit status, or -1.
namespace {

// -1 stands both for a process ended by a signal and for one killed here at the deadline. Either
// way the process has been reaped on return, so its pid must not be waited for again.
int waitOrKill(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

bool listensOn(int port) {
  std::istringstream table(readAll("/proc/net/tcp"));
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    // State 0A is LISTEN. Reading the table opens no connection, so a forking server starts no
    // session because of the check.
    if (fields >> slot >> local >> remote >> state && local == wanted && state == "0A") return true;
  }
  return false;
}

std::vector<pid_t> processesOf(const std::string& program) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    // A process that has ended, or whose link may not be read, yields an empty path and is passed
    // over. The link holds an absolute path, so `program` must be spelled that way too.
    if (std::filesystem::read_symlink(entry.path() / "exe", gone) == program) found.push_back(std::stoi(name));
  }
  return found;
}

bool commandAvailable(const std::string& name) {
  const std::string command = "command -v " + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  // The port in `address` is still 0, which lets the kernel choose a free one; getsockname reads
  // back which. Any failure leaves the result 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

LoopbackServer::LoopbackServer(const Command& argvFor, const std::string& errors) {
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const int port = freeLoopbackPort();
    if (port == 0) continue;
    pid_ = spawn(argvFor(port), errors, true);
    // A command that cannot be started would fail on another port as well, so no further attempt
    // is made.
    if (pid_ < 0) return;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    bool listening = false;
    pid_t ended = 0;
    // The order matters: waitpid runs only while nothing listens yet and time remains, and a
    // nonzero result ends the loop with the child already reaped.
    while (!(listening = listensOn(port)) && Clock::now() < deadline &&
           (ended = waitpid(pid_, nullptr, WNOHANG)) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (listening) {
      port_ = port;
    } else if (ended == pid_) {
      // The child was reaped in the loop above, so stop(), which waits for it, would be wrong
      // here; stop() is for a child that still runs but never listened.
      forgetEnded();
    } else {
      stop();
    }
  }
}

LoopbackServer::~LoopbackServer() { stop(); }

// With no child left it returns true at once and leaves `status` untouched. port_ keeps its value
// after the end, so listening() tells that the server came up, not that it still runs.
bool LoopbackServer::waitEnded(std::chrono::milliseconds patience, int* status) {
  if (pid_ < 0) return true;
  const auto deadline = Clock::now() + patience;
  int raw = 0;
  while (waitpid(pid_, &raw, WNOHANG) != pid_) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  forgetEnded();
  return true;
}

void LoopbackServer::forgetEnded() {
  // A group keeps its id while any member lives, so this reaches them even after the leader is
  // reaped.
  kill(-pid_, SIGKILL);  // whatever it left in its group
  pid_ = -1;
}

void LoopbackServer::stop() {
  if (pid_ < 0) return;
  // The server and every session it forked share its process group.
  kill(-pid_, SIGTERM);
  // -1 also covers a server that died of the SIGTERM itself; in both cases SIGKILL goes to
  // whatever remains in the group.
  if (waitOrKill(pid_, Clock::now() + std::chrono::seconds(3)) < 0) kill(-pid_, SIGKILL);
  pid_ = -1;
}

SocatServer::SocatServer(const std::string& command)
    : server_([&](int port) {
        return std::vector<std::string>{
            "socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,backlog=1024",
            "EXEC:" + command};
      }) {}

double SocatServer::reapedCpuSeconds() const {
  const std::string text = readWholeFile("/proc/" + std::to_string(server_.pid()) + "/stat");
  // The command name in parentheses may itself hold spaces or parentheses, so fields are counted
  // from the last one. Skipping two characters lands on the state, field 3.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  long ticks = 0;
  std::string field;
  // State is field 3; cutime and cstime are fields 16 and 17.
  for (int i = 3; i <= 17 && fields >> field; ++i) {
    if (i == 16 || i == 17) ticks += std::atol(field.c_str());
  }
  // At 100 ticks a second, a cutime of 150 and a cstime of 50 give 2.0 seconds.
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

SessionMode loadModeFor(int session) {
  // Of every ten sessions seven are Full; a count of 25 gives 19 Full and two of each other mode.
  switch (session % 10) {
    case 7: return SessionMode::BreakOff;
    case 8: return SessionMode::Drop;
    case 9: return SessionMode::Hostile;
    default: return SessionMode::Full;
  }
}

LoadResult runLoad(const std::string& client, int port, int count, const std::string& program,
                   std::chrono::seconds patience, const std::vector<std::string>& clientArgs) {
  LoadResult result;
  char pattern[] = "/tmp/zank-load-logs-XXXXXX";
  // mkdtemp fills in the pattern in place. When it fails the logs go straight into /tmp, which the
  // removal at the end must then spare.
  const std::filesystem::path logs = mkdtemp(pattern) ? pattern : "/tmp";
  const auto started = Clock::now();
  const auto deadline = started + patience;
  std::map<pid_t, std::size_t> running;
  for (int session = 0; session < count; ++session) {
    SessionOutcome outcome;
    outcome.session = session;
    outcome.mode = loadModeFor(session);
    const std::string log = (logs / (std::to_string(session) + ".log")).string();
    std::vector<std::string> argv = {client, "--port", std::to_string(port), "--session", std::to_string(session),
                                     "--mode", modeName(outcome.mode)};
    argv.insert(argv.end(), clientArgs.begin(), clientArgs.end());
    const pid_t pid = spawn(argv, log, false);
    // An index rather than a pointer, since push_back may move the outcomes. A client that failed
    // to start gets no entry here and keeps exit status -1.
    if (pid > 0) running[pid] = result.sessions.size();
    result.sessions.push_back(outcome);
  }

  std::map<pid_t, ProcessFigures> seen;
  while (!running.empty() && Clock::now() < deadline) {
    // Each client by its own id: socat is a child of this process too.
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      if (waitpid(it->first, &status, WNOHANG) != it->first) {
        ++it;
        continue;
      }
      SessionOutcome& outcome = result.sessions[it->second];
      outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // Counted from the start of the whole run, not of this client, and noticed only once per
      // sampling round.
      outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
      it = running.erase(it);
    }
    long residentNow = 0;
    const std::vector<pid_t> now = processesOf(program);
    for (pid_t pid : now) {
      const ProcessFigures figures = processFigures(pid);
      if (figures.peakKb == 0) continue;  // gone while read
      // Overwrites the earlier sample, so each pid keeps its latest figures. A process that lives
      // and dies between two rounds is never counted.
      seen[pid] = figures;
      residentNow += figures.residentKb;
    }
    result.figures.mostAtOnce = std::max(result.figures.mostAtOnce, static_cast<int>(now.size()));
    result.figures.peakKbSumAtOnce = std::max(result.figures.peakKbSumAtOnce, residentNow);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Clients still running at the deadline are killed and reaped; their exit status stays -1, so
  // their logs are collected below.
  for (const auto& [pid, index] : running) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  result.figures.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  result.figures.processesSeen = static_cast<int>(seen.size());
  for (const auto& [pid, figures] : seen) {
    result.figures.peakKbLargest = std::max(result.figures.peakKbLargest, figures.peakKb);
    result.figures.cpuSecondsTotal += static_cast<double>(figures.cpuTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  for (SessionOutcome& outcome : result.sessions) {
    // The logs must be read before their directory is removed.
    if (outcome.exitStatus != 0) outcome.log = readAll(logs / (std::to_string(outcome.session) + ".log"));
  }
  std::error_code ignored;
  if (logs != "/tmp") std::filesystem::remove_all(logs, ignored);
  return result;
}

std::vector<std::string> inboxProblems(const std::string& inbox, const std::vector<SessionOutcome>& sessions) {
  static const std::regex kName("[0-9]{8}T[0-9]{6}Z-[A-Z0-9]{6}-(ZANK-APP\\.[A-Z]{3})");
  std::vector<std::string> problems;
  // Expected content -> its file name's tail, one per finished application.
  std::map<std::string, std::string> expected;
  for (const SessionOutcome& outcome : sessions) {
    const bool applies = outcome.mode == SessionMode::Full || outcome.mode == SessionMode::Hostile;
    if (!applies || outcome.exitStatus != 0) continue;
    const Application application = applicationFor(outcome.session);
    // Keyed by content, because a file's name does not tell which session wrote it. Two sessions
    // with identical answers would share one entry, and the second file would count as a repeat.
    expected[expectedFile(application)] = fileNameOf(application.role);
  }
  // In name order, so the older of two names is the one kept.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(inbox)) names.insert(entry.path().filename().string());
  std::set<std::string> matched;
  for (const std::string& name : names) {
    std::smatch parts;
    // The whole name must match; 20261224T235959Z-K3F9QA-ZANK-APP.ABC passes and captures
    // ZANK-APP.ABC, to be compared with the expected tail.
    if (!std::regex_match(name, parts, kName)) {
      problems.push_back("a file not named as the inbox names them: " + name);
      continue;
    }
    const std::string bytes = readAll(std::filesystem::path(inbox) / name);
    const auto found = expected.find(bytes);
    if (found == expected.end()) {
      problems.push_back(name + " holds no finished application's answers (" + std::to_string(bytes.size()) +
                         " bytes)");
    } else if (found->second != parts[1].str()) {
      problems.push_back(name + " holds an application for " + found->second);
    } else if (!matched.insert(bytes).second) {
      // Only a file with the right content and tail reaches the insert. One with a wrong tail is
      // therefore reported above and, unless a correct copy exists, again below as missing.
      problems.push_back(name + " repeats an application already in the inbox");
    }
  }
  for (const auto& [bytes, tail] : expected) {
    if (matched.count(bytes) == 0) problems.push_back("a finished application for " + tail + " has no file");
  }
  return problems;
}

}  // namespace net
