#pragma once
// What a program run by a test in a child of its own left: its status and
// everything it wrote on the two pipes its output went to.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Everything `fd` gives until its end.
inline std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The child `pid`'s output, standard output read before standard error (a
// few lines at most there), then its status: the exit status, or 128 plus
// the signal that ended it. The parent's ends of the pipes are closed.
inline Outcome outcomeOf(pid_t pid, int outRead, int errRead) {
  Outcome outcome;
  outcome.out = drain(outRead);
  outcome.err = drain(errRead);
  close(outRead);
  close(errRead);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return outcome;
}

// How the child `pid` ended: its exit status, 128 + the signal that ended
// it, or -1 when it had not ended within `patience` (then it is killed).
inline int endWithin(pid_t pid, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int raw = 0;
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}
