/*
 * Runs programs as child processes with their output caught through a pipe, and drives a tmux
 * server on top of that, one short tmux command per request. The constructor starts the server and
 * its session; the calls that query or steer the pane reach it by the same socket name, so they
 * need a start that succeeded. The waiting methods capture the pane afresh at each look until the
 * text appears or time runs out.
 */
#include "support/tmux_pane.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace e2e {

// Leaves `status` untouched when the pipe cannot be made, so a caller sets it to a failing value
// such as -1 beforehand.
std::string runProgram(const std::vector<std::string>& argv, int* status, bool quiet) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
    }
    close(out[0]);
    close(out[1]);
    // Glyphs come back as UTF-8 whatever the test's own locale, and a test
    // run inside tmux still starts a server of its own.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("TMUX");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be written a second time.
    _exit(127);
  }
  // The parent must drop its own write end, or the read below would never see the end of the
  // output.
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  // A death by signal becomes 128 plus its number, as in a shell: signal 9 gives 137.
  if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return text;
}

std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote added
    // and the word opened again: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool TmuxPane::available() {
  int status = -1;
  runProgram({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxPane::TmuxPane(int cols, int rows, const std::string& command) {
  static std::atomic<int> counter{0};
  socket_ = "zank-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  int status = -1;
  tmux({"new-session", "-d", "-s", "e2e", "-x", std::to_string(cols), "-y", std::to_string(rows), command}, &status);
  started_ = status == 0;
  if (started_) {
    // Keeps the pane and its last picture after the command ends, so that it can still be
    // captured.
    tmux({"set-option", "-t", "e2e", "remain-on-exit", "on"});
    socketPath_ = format("#{socket_path}");
  }
}

// Quietly: the server is gone already when its last pane was killed.
TmuxPane::~TmuxPane() {
  tmux({"kill-server"}, nullptr, true);
  if (!socketPath_.empty()) unlink(socketPath_.c_str());  // the server leaves it behind
}

std::string TmuxPane::tmux(const std::vector<std::string>& args, int* status, bool quiet) const {
  std::vector<std::string> argv = {"tmux", "-u", "-f", "/dev/null", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, status, quiet);
}

std::string TmuxPane::capture(bool escapes) const {
  std::vector<std::string> args = {"capture-pane", "-p", "-N", "-t", "e2e"};
  if (escapes) args.insert(args.begin() + 2, "-e");
  return tmux(args);
}

std::string TmuxPane::row(int row) const {
  const std::string all = capture();
  std::size_t start = 0;
  for (int r = 1; r < row; ++r) {
    start = all.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const auto end = all.find('\n', start);
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string TmuxPane::format(const std::string& fmt) const {
  std::string text = tmux({"display-message", "-p", "-t", "e2e", fmt});
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void TmuxPane::keys(const std::vector<std::string>& names) const {
  std::vector<std::string> args = {"send-keys", "-t", "e2e"};
  args.insert(args.end(), names.begin(), names.end());
  tmux(args);
}

void TmuxPane::type(const std::string& text) const { tmux({"send-keys", "-t", "e2e", "-l", text}); }

void TmuxPane::resize(int cols, int rows) const {
  tmux({"resize-window", "-t", "e2e", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

void TmuxPane::killPane() const { tmux({"kill-pane", "-t", "e2e"}); }

bool TmuxPane::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // The condition is tested before the clock, so it is tried at least once even with no
    // patience.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // between two looks
  }
}

bool TmuxPane::waitForText(const std::string& text) const {
  return waitUntil([&] { return capture().find(text) != std::string::npos; });
}

bool TmuxPane::waitForRow(int r, const std::string& prefix) const {
  return waitUntil([&] { return row(r).rfind(prefix, 0) == 0; });
}

}  // namespace e2e
