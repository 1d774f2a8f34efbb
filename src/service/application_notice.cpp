#include "service/application_notice.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "service/session_log.h"

namespace {

// Everything from `from` on closed but `keep` (-1 for none).
void closeFrom(int from, int keep) {
  if (keep >= from) {
    if (keep > from) syscall(SYS_close_range, from, keep - 1, 0);
    syscall(SYS_close_range, keep + 1, ~0U, 0);
  } else {
    syscall(SYS_close_range, from, ~0U, 0);
  }
}

// The signals as a fresh program finds them: the session's handlers would
// write into its own wake-up pipe, and an ignored SIGPIPE is inherited.
void defaultSignals() {
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) std::signal(number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The first line of what the command wrote to its standard error, at most
// this long; the rest is read and dropped, so the command never blocks.
constexpr std::size_t kFirstLineLimit = 200;

std::string firstLineOf(int fd) {
  std::string line;
  bool ended = false;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (ssize_t i = 0; i < n && !ended; ++i) {
      if (buffer[i] == '\n') {
        ended = true;
      } else if (line.size() < kFirstLineLimit) {
        line += buffer[i];
      }
    }
  }
  return line;
}

[[noreturn]] void runAndReport(const std::string& command, const PlacedApplication& application, SessionLog* log) {
  defaultSignals();
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ::dup2(nothing, STDIN_FILENO);
  ::dup2(nothing, STDOUT_FILENO);
  // Standard error stays only where it is the operator's log: the
  // applicant's connection must close when the session ends.
  if (log == nullptr || !log->onStderr()) ::dup2(nothing, STDERR_FILENO);
  int errors[2] = {-1, -1};
  if (::pipe2(errors, O_CLOEXEC) != 0) _exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(errors[1], STDERR_FILENO);
    closeFrom(3, -1);
    ::setenv("ZANK_APP_FILE", application.file.c_str(), 1);
    ::setenv("ZANK_APP_ROLE", application.role.c_str(), 1);
    ::setenv("ZANK_APP_PEER", application.peer.c_str(), 1);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(errors[1]);
  const std::string error = child > 0 ? firstLineOf(errors[0]) : std::string("cannot start /bin/sh");
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (log != nullptr) {
    const bool exited = child > 0 && WIFEXITED(status);
    const std::string how = exited ? std::to_string(WEXITSTATUS(status))
                                   : child > 0 ? "signal " + std::to_string(WTERMSIG(status)) : "none";
    const bool fine = exited && WEXITSTATUS(status) == 0;
    log->write(logLine("notified", {{"file", application.file}, {"status", how}, {"error", error.empty() ? "-" : error}}),
               fine ? Priority::Info : Priority::Err);
  }
  _exit(0);
}

}  // namespace

void announceApplication(const std::string& command, const PlacedApplication& application, SessionLog* log) {
  const pid_t first = ::fork();
  if (first < 0) {
    if (log != nullptr) log->write(logLine("notified", {{"file", application.file}, {"status", "none"}, {"error", "cannot fork"}}), Priority::Err);
    return;
  }
  if (first == 0) {
    // A session of its own, and a parent that is gone at once: the
    // applicant's session neither waits for it nor leaves it a zombie.
    ::setsid();
    if (::fork() != 0) _exit(0);
    closeFrom(3, log != nullptr ? log->fd() : -1);
    runAndReport(command, application, log);
  }
  int status = 0;
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
}
