/*
 * Builds a throwaway network out of Linux namespaces by running the ip tool, and runs programs
 * inside it. Commands go through one fork-and-exec helper, whose output goes to a pipe read to its
 * end or to a file the caller names. The constructor stops at the first command that fails and
 * keeps the reason in trouble_, so the object exists either way and trouble() must be checked
 * before use. A namespace is listed as soon as it is made, so the destructor can delete a
 * half-built network too.
 */
#include "test_network.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <thread>

namespace net {

namespace {

pid_t forkExec(const std::vector<std::string>& argv, int outFd) {
  // Built before the fork, so the child allocates nothing: in a threaded process another thread
  // may have held the heap's lock. The pointers borrow from argv.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The copies dup2 makes survive the exec; the originals are close-on-exec.
  dup2(none, STDIN_FILENO);
  dup2(outFd, STDOUT_FILENO);
  dup2(outFd, STDERR_FILENO);
  // A group of its own keeps a terminal's Ctrl-C for the test from reaching it.
  setpgid(0, 0);
  execvp(args[0], args.data());
  _exit(127);
}

// A child ended by SIGKILL (9) gives 137; one that cannot be waited for gives -1.
int statusOf(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

int runCommand(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = forkExec(argv, pipeFds[1]);
  // While this copy of the write end is open, the read below would never meet the end of the
  // output.
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (output != nullptr) *output = text;
  // Waited for only once the pipe is drained, since a child blocked on a full pipe would never
  // exit.
  return pid < 0 ? -1 : statusOf(pid);
}

bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (int polls = 0; polls < 100000; ++polls) {
    // Asked before the clock is looked at, so even a patience of zero gets one try.
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TestNetwork::TestNetwork(const std::vector<Host>& hosts) : tag_("zp" + std::to_string(getpid())), hosts_(hosts) {
  const std::string sw = tag_ + "-sw";
  if (!make({"ip", "netns", "add", sw})) return;
  spaces_.push_back(sw);
  if (!make({"ip", "-n", sw, "link", "add", "br0", "type", "bridge"}) ||
      !make({"ip", "-n", sw, "link", "set", "br0", "up"})) {
    return;
  }
  for (const Host& host : hosts_) {
    // Linux allows interface names of 15 characters, so a host's name may have at most 13.
    const std::string ns = space(host.name), port = "p-" + host.name;
    if (!make({"ip", "netns", "add", ns})) return;
    spaces_.push_back(ns);
    if (!make({"ip", "-n", sw, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", ns}) ||
        !make({"ip", "-n", sw, "link", "set", port, "master", "br0", "up"}) ||
        !make({"ip", "-n", ns, "addr", "add", host.address + "/24", "dev", "eth0"}) ||
        !make({"ip", "-n", ns, "link", "set", "eth0", "up"}) || !make({"ip", "-n", ns, "link", "set", "lo", "up"})) {
      return;
    }
  }
}

// The reaping takes any finished child of the test process, so a test must collect the statuses it
// wants before the network goes.
TestNetwork::~TestNetwork() {
  for (const Host& host : hosts_) signalHost(host.name, SIGKILL);
  // What was killed is reaped before its namespace goes.
  for (int reaped = 0; reaped < 10000 && waitpid(-1, nullptr, WNOHANG) > 0; ++reaped) {
  }
  for (const std::string& ns : spaces_) runCommand({"ip", "netns", "del", ns});
}

std::string TestNetwork::space(const std::string& name) const { return tag_ + "-" + name; }

bool TestNetwork::make(const std::vector<std::string>& argv) {
  std::string output;
  if (runCommand(argv, &output) == 0) return true;
  std::ostringstream why;
  for (const std::string& arg : argv) why << arg << ' ';
  trouble_ = why.str() + "failed: " + output;
  return false;
}

pid_t TestNetwork::start(const std::string& name, const std::vector<std::string>& argv, const std::string& errors) const {
  std::vector<std::string> inSpace = {"ip", "netns", "exec", space(name)};
  inSpace.insert(inSpace.end(), argv.begin(), argv.end());
  const int out = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  // The ip tool execs the command in its own place, so this id is the program's own.
  const pid_t pid = forkExec(inSpace, out);
  close(out);
  return pid;
}

void TestNetwork::signalHost(const std::string& name, int signal) const {
  std::string pids;
  // A host whose namespace was never made fails here and is passed over, as the destructor needs
  // after a partial build.
  if (runCommand({"ip", "netns", "pids", space(name)}, &pids) != 0) return;
  std::istringstream in(pids);
  for (pid_t pid = 0; in >> pid;) kill(pid, signal);
}

}  // namespace net
