// A code page 437 terminal around a program, for a UTF-8 terminal such as
// a tmux pane: the program runs on a pseudo-terminal of its own at the
// pane's size, what it writes goes out with each byte from 0x80 up as its
// PC glyph in UTF-8, and what is typed goes in as CP437 bytes. So a real
// telnet client in tmux shows a BBS door as a BBS caller's terminal does.
//
//   zank_cp437_terminal COMMAND [ARG...]
//
// Exits with the program's status once it has ended.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/cp437.h"

namespace {

bool writeAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Typed UTF-8 as CP437 bytes; an unfinished sequence waits in `pending`.
std::string typedAsCp437(std::string& pending) {
  std::string out;
  std::size_t i = 0;
  while (i < pending.size()) {
    const auto lead = static_cast<unsigned char>(pending[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (i + length > pending.size()) break;
    if (length == 1) {
      out += lead < 0x80 ? static_cast<char>(lead) : '?';
    } else {
      try {
        out += cp437::fromUtf8(pending.substr(i, length));
      } catch (const std::exception&) {
        out += '?';
      }
    }
    i += length;
  }
  pending.erase(0, i);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zank_cp437_terminal COMMAND [ARG...]\n");
    return 2;
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
  const std::string slavePath = ptsname(master);
  // Held open here too, so the near end reads nothing amiss before the
  // program has opened its terminal; its end is seen by its pid.
  const int held = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize size{25, 80, 0, 0};
  ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
  ioctl(master, TIOCSWINSZ, &size);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int slave = open(slavePath.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "zank_cp437_terminal: %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }
  termios saved{};
  const bool isTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (isTerminal) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  std::string pending;
  bool inputOpen = true;
  int status = 0;
  const auto showOutput = [&](int timeoutMs) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    unsigned char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    std::string shown;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] < 0x80) {
        shown += static_cast<char>(buffer[i]);
      } else {
        shown += cp437::toUtf8(buffer[i]);
      }
    }
    return writeAll(STDOUT_FILENO, shown);
  };
  while (waitpid(child, &status, WNOHANG) != child) {
    pollfd fds[2] = {{master, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, 50) < 0 && errno != EINTR) break;
    if ((fds[0].revents & POLLIN) != 0) showOutput(0);
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[1024];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        inputOpen = false;
        continue;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      writeAll(master, typedAsCp437(pending));
    }
  }
  // What it wrote last.
  while (showOutput(0)) {
  }
  if (isTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  close(master);
  close(held);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
