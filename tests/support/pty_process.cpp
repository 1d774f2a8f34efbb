#include "pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       const std::string& directory) {
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kCols;
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  started_ = Clock::now();
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  if (pid_ < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProcess::~PtyProcess() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyProcess::send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

PtyProcess::Read PtyProcess::readOnce(int timeoutMs) {
  pollfd pfd{master_, POLLIN, 0};
  if (poll(&pfd, 1, timeoutMs) <= 0) return Read::Nothing;
  char buffer[65536];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0) {
    bytesRead_ += static_cast<std::size_t>(n);
    screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    return Read::Data;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN) ? Read::Nothing : Read::Closed;  // EIO: the program has gone
}

bool PtyProcess::readUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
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

int PtyProcess::wait(rusage* usage, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    int status = 0;
    rusage use{};
    const pid_t done = wait4(pid_, &status, WNOHANG, &use);
    if (done == pid_) {
      reaped_ = true;
      // Whatever it wrote last still counts.
      while (readOnce(0) == Read::Data) {
      }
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

ProcessFigures processFigures(pid_t pid) {
  ProcessFigures figures;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) figures.cpuTicks += std::atol(field.c_str());
    }
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) figures.residentKb = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) figures.peakKb = std::atol(line.c_str() + 6);
  }
  return figures;
}
