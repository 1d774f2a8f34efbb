/*
 * Runs a program or a function in a forked child on a pseudo-terminal, and lets the test type to
 * it and see its screen. The pair is opened and sized first, then start() forks and makes the near
 * end the child's terminal. Output comes back through readOnce(), which feeds the screen model;
 * the longer reads and wait() are loops around it. wait() also collects the child and records
 * that, which tells the destructor whether there is still a process to kill. The functions at the
 * end read a process's figures from /proc.
 */
#include "support/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

PtyPair::PtyPair(int rows, int cols) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  slavePath_ = ptsname(master_);
  // Sized before the child exists, so the program finds the right dimensions at its first look.
  resize(rows, cols);
  slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
}

PtyPair::~PtyPair() {
  closeSlave();
  closeMaster();
}

void PtyPair::closeMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PtyPair::closeSlave() {
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}

void PtyPair::resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
}

// The pointer arrays are built before the fork and borrow the callers' strings, which outlive the
// call to start(). execve searches no PATH, so argv[0] must be a path, and a relative one is
// resolved after the chdir. The child gets exactly `environment`, nothing inherited. As in a
// shell, 127 means the program could not be run; 126 here means the directory could not be
// entered.
PtyProcess::PtyProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       const std::string& directory, Options options)
    : options_(options), pty_(options.rows, options.cols), screen_(options.rows, options.cols) {
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  start([&] {
    if (chdir(directory.c_str()) != 0) return 126;
    execve(args[0], args.data(), env.data());
    return 127;
  });
  if (pid_ < 0) {
    std::perror("starting a program in a pseudo-terminal");
    std::exit(1);
  }
}

PtyProcess::PtyProcess(const std::function<int()>& child, Options options)
    : options_(options), pty_(options.rows, options.cols), screen_(options.rows, options.cols) {
  start(child);
}

template <typename Child>
void PtyProcess::start(const Child& child) {
  if (!pty_.opened()) return;
  // Taken before the fork, while the child cannot yet have changed the settings.
  tcgetattr(pty_.slave(), &initial_);
  started_ = Clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    // The near end inherited, not opened anew: until the child holds it,
    // the far end would read as hung up.
    pty_.closeMaster();
    // Only a session leader without a terminal can take one as its controlling terminal, so this
    // must come before TIOCSCTTY.
    setsid();
    const int terminal = pty_.slave();
    ioctl(terminal, TIOCSCTTY, 0);  // the controlling terminal
    const int last = options_.keepStderr ? STDOUT_FILENO : STDERR_FILENO;
    for (int fd = STDIN_FILENO; fd <= last; ++fd) dup2(terminal, fd);
    // With the near end at descriptor 5, the copies at 0 to 2 suffice and 5 is closed. A lower
    // number is itself one of the standard descriptors and must stay open.
    if (terminal > last) pty_.closeSlave();
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(child());
  }
  // A near end still open here would keep the far end from reporting that the child has gone.
  // settings() and fileFlags() need it open, hence the option.
  if (!options_.holdTerminal) pty_.closeSlave();
  fcntl(pty_.master(), F_SETFL, fcntl(pty_.master(), F_GETFL) | O_NONBLOCK);
}

PtyProcess::~PtyProcess() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

termios PtyProcess::settings() const {
  termios t{};
  tcgetattr(pty_.slave(), &t);
  return t;
}

int PtyProcess::fileFlags() const { return fcntl(pty_.slave(), F_GETFL); }

// Short writes continue from where they stopped, and a full terminal queue (EAGAIN) is tried again
// rather than reported.
bool PtyProcess::send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(pty_.master(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return true;
}

PtyProcess::Read PtyProcess::readOnce(int timeoutMs) {
  pollfd pfd{pty_.master(), POLLIN, 0};
  if (poll(&pfd, 1, timeoutMs) <= 0) return Read::Nothing;
  char buffer[65536];
  const ssize_t n = read(pty_.master(), buffer, sizeof buffer);
  if (n > 0) {
    const std::string_view data(buffer, static_cast<std::size_t>(n));
    bytesRead_ += data.size();
    screen_.feed(data);
    if (options_.keepOutput) output_ += data;
    return Read::Data;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN) ? Read::Nothing : Read::Closed;  // EIO: the program has gone
}

void PtyProcess::readAvailable() {
  while (readOnce(0) == Read::Data) {
  }
}

// The condition is tested before any reading, so one already met succeeds even with no patience.
// When the program closes its end, the condition is asked once more, as the last output may have
// met it.
bool PtyProcess::readUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative timeout would make poll wait for ever.
    if (left <= 0) return false;
    if (readOnce(static_cast<int>(left)) == Read::Closed) return done();
  }
  return true;
}

void PtyProcess::readFor(std::chrono::milliseconds span) {
  const auto deadline = Clock::now() + span;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || readOnce(static_cast<int>(left)) == Read::Closed) return;
  }
}

// Output is read while waiting, because a child blocked on a full terminal would never exit. The
// return is the exit status, or 128 plus the signal (SIGKILL, 9, gives 137), or -1 when patience
// runs out; the child is then still uncollected.
int PtyProcess::wait(rusage* usage, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    int status = 0;
    rusage use{};
    const pid_t done = wait4(pid_, &status, WNOHANG, &use);
    if (done == pid_) {
      reaped_ = true;
      signalled_ = WIFSIGNALED(status);
      readAvailable();  // whatever it wrote last still counts
      if (usage != nullptr) *usage = use;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() > deadline) return -1;
    readOnce(5);
  }
}

void PtyProcess::stop() {
  kill(pid_, SIGTERM);
  wait();
}

// An empty result can mean a file that is empty, could not be opened or failed midway.
std::string readWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0) text.clear();  // gone while read: nothing known
      break;
    }
  }
  ::close(fd);
  return text;
}

ProcessFigures processFigures(pid_t pid) {
  ProcessFigures figures;
  const std::string text = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name may itself hold spaces and parentheses, as in "42 (a) b) S 1", so the fields
  // are counted from the last one.
  const auto close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      // User and kernel time are added together: 120 and 30 ticks count as 150.
      if (i == 14 || i == 15) figures.cpuTicks += std::atol(field.c_str());
    }
  }
  std::istringstream status(readWholeFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    // The label is six characters long; atol skips the blanks after it and stops before the unit,
    // so "VmRSS:  5124 kB" gives 5124.
    if (line.rfind("VmRSS:", 0) == 0) figures.residentKb = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) figures.peakKb = std::atol(line.c_str() + 6);
  }
  return figures;
}
