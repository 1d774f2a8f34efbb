// A bulletin board of the tests' own, as much of one as a door sees: it
// listens on a loopback port, answers each call in a child of its own,
// negotiates telnet as boards do (WILL ECHO, WILL SGA, binary both ways,
// DO NAWS), logs the caller in (a handle and a real name), writes a
// DOOR32.SYS and runs the door, either on the caller's socket, inherited
// (comm type 2), or on a pseudo-terminal of its own at the caller's size
// (comm type 0) with the bytes relayed both ways. When the door has ended
// it carries on with the caller on the same socket, as boards do.
//
//   zank_standin_board --port P --dir DIR [--comm socket|stdio|alternate]
//       [--eol crlf|lf] [--name DOOR32.SYS|door32.sys] [--term TERM]
//       [--minutes N] [--emulation N] [--after stay|hangup] -- DOOR ARG...
//
// In the door's arguments {drop} stands for the drop file's path and {dir}
// for its folder. Each call's node (1, 2, ...) has its folder DIR/nodeN
// with the drop file and a report: the door's pid, then the socket's
// O_NONBLOCK and TCP_NODELAY before and after the door and how it ended.
// After the door, with --after stay, each key is answered ("You pressed
// x.") until "g" ends the call; with hangup the call ends at once.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>  // libtelnet.h uses size_t without it
#include <libtelnet.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Settings {
  int port = 0;
  std::string dir;
  std::string comm = "socket";
  std::string eol = "\r\n";
  std::string name = "DOOR32.SYS";
  std::string term = "pc3";
  std::string minutes = "45";
  std::string emulation = "1";
  bool stay = true;
  std::vector<std::string> door;
};

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// One call: its socket and the telnet state the board keeps of it.
struct Call {
  int fd = -1;
  telnet_t* telnet = nullptr;
  std::string data;  // what the caller typed, not yet taken
  int rows = 25, cols = 80;
  bool sized = false;  // a NAWS answer came
  int pty = -1;        // while a door runs on a terminal of the board's
  bool gone = false;
};

void sendAll(Call& call, const char* bytes, std::size_t size) {
  while (size > 0 && !call.gone) {
    const ssize_t n = ::send(call.fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      call.gone = true;
      return;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void onEvent(telnet_t*, telnet_event_t* event, void* self) {
  Call& call = *static_cast<Call*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      call.data.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      sendAll(call, event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == TELNET_TELOPT_NAWS && event->sub.size == 4) {
        const auto word = [&](int at) {
          return static_cast<unsigned char>(event->sub.buffer[at]) << 8 | static_cast<unsigned char>(event->sub.buffer[at + 1]);
        };
        // 0 is "not known"; the kernel's sizes are short.
        const int cols = word(0), rows = word(2);
        if (cols > 0 && rows > 0) {
          call.cols = std::min(cols, 1000);
          call.rows = std::min(rows, 1000);
          call.sized = true;
          if (call.pty >= 0) {
            winsize size{static_cast<unsigned short>(call.rows), static_cast<unsigned short>(call.cols), 0, 0};
            ioctl(call.pty, TIOCSWINSZ, &size);
          }
        }
      }
      break;
    default:
      break;
  }
}

void say(Call& call, const std::string& text) { telnet_send(call.telnet, text.data(), text.size()); }

// The board draws as doors do, by cursor position, not by line ends.
std::string at(int row, int col, const std::string& text = "") {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H" + text;
}
const std::string kClear = "\x1b[0m\x1b[2J";

// One read of the caller; false when the call has ended.
bool readCaller(Call& call, int timeoutMs) {
  pollfd p{call.fd, POLLIN, 0};
  const int ready = poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[4096];
  const ssize_t n = ::recv(call.fd, buffer, sizeof buffer, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    call.gone = true;
    return false;
  }
  telnet_recv(call.telnet, buffer, static_cast<std::size_t>(n));
  return !call.gone;
}

// A login line on `row`, echoed; empty when the caller has gone.
std::string readLine(Call& call, int row, const std::string& prompt) {
  say(call, at(row, 1, prompt));
  const int firstCol = static_cast<int>(prompt.size()) + 1;
  std::string line;
  for (;;) {
    while (!call.data.empty()) {
      const char c = call.data.front();
      call.data.erase(0, 1);
      if (c == '\r' || c == '\n') {
        if (c == '\r') {
          // Enter is CR, CR LF or CR NUL: the second byte may come apart.
          if (call.data.empty()) readCaller(call, 200);
          if (!call.data.empty() && (call.data.front() == '\n' || call.data.front() == '\0')) call.data.erase(0, 1);
        }
        // Anything typed past the line is lost, as on a board.
        call.data.clear();
        return line;
      }
      if ((c == '\b' || c == 0x7F) && !line.empty()) {
        line.pop_back();
        const int col = firstCol + static_cast<int>(line.size());
        say(call, at(row, col, " ") + at(row, col));
      } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && line.size() < 40) {
        line += c;
        say(call, std::string(1, c));
      }
    }
    if (!readCaller(call, 1000)) return {};
  }
}

struct Flags {
  bool nonBlocking = false;
  bool noDelay = false;
};

Flags flagsOf(int fd) {
  Flags flags;
  flags.nonBlocking = (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
  int on = 0;
  socklen_t size = sizeof on;
  flags.noDelay = getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0;
  return flags;
}

void report(const std::string& file, const std::string& line) {
  FILE* out = std::fopen(file.c_str(), "a");
  if (out == nullptr) return;
  std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

std::string flagsLine(const char* when, const Flags& flags) {
  return std::string(when) + " nonblock=" + (flags.nonBlocking ? "1" : "0") + " nodelay=" + (flags.noDelay ? "1" : "0");
}

std::string endLine(int status) {
  if (WIFEXITED(status)) return "ended status=" + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended signal=" + std::to_string(WTERMSIG(status));
  return "ended ?";
}

std::vector<std::string> doorArgv(const Settings& settings, const std::string& drop, const std::string& folder) {
  std::vector<std::string> argv;
  for (std::string arg : settings.door) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{drop}", drop}, {"{dir}", folder}}) {
      for (auto at = arg.find(mark); at != std::string::npos; at = arg.find(mark)) arg.replace(at, mark.size(), value);
    }
    argv.push_back(arg);
  }
  return argv;
}

[[noreturn]] void execDoor(const std::vector<std::string>& argv) {
  // The door finds the signals as a board's own start would leave them;
  // it goes when the call's process goes, so a test leaves none behind.
  signal(SIGPIPE, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::fprintf(stderr, "standin board: cannot run %s: %s\n", args[0], std::strerror(errno));
  _exit(127);
}

// The door on the caller's socket, inherited as it is; the board reads
// nothing meanwhile.
int runOnSocket(const std::vector<std::string>& argv, const std::string& reportFile) {
  const pid_t door = fork();
  if (door == 0) execDoor(argv);
  report(reportFile, "door " + std::to_string(door));
  int status = 0;
  while (waitpid(door, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The door on a pseudo-terminal at the caller's size, TERM as the board
// sets it; the board relays the caller's keys in and the door's bytes out
// (IAC doubled) until the door has ended. The board holds the terminal's
// far end open itself, so its near end reads nothing amiss before the door
// has opened it or after it has gone; the door's end is seen by its pid.
int runOnTerminal(Call& call, const Settings& settings, const std::vector<std::string>& argv,
                  const std::string& reportFile) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const std::string slavePath = ptsname(master);
  const int held = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize size{static_cast<unsigned short>(call.rows), static_cast<unsigned short>(call.cols), 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  const pid_t door = fork();
  if (door == 0) {
    setsid();
    const int slave = open(slavePath.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    // The caller's socket is not the door's on this way.
    close(call.fd);
    setenv("TERM", settings.term.c_str(), 1);
    execDoor(argv);
  }
  report(reportFile, "door " + std::to_string(door));
  call.pty = master;
  const auto relayOut = [&](int timeoutMs) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    telnet_send(call.telnet, buffer, static_cast<std::size_t>(n));
    return true;
  };
  int status = 0;
  bool afterCr = false;
  for (;;) {
    const pid_t ended = waitpid(door, &status, WNOHANG);
    if (ended == door) break;
    pollfd fds[2] = {{master, POLLIN, 0}, {call.gone ? -1 : call.fd, POLLIN, 0}};
    if (poll(fds, 2, 50) < 0 && errno != EINTR) break;
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (readCaller(call, 0)) {
        // Telnet's Enter (CR LF, CR NUL) is the terminal's CR.
        std::string keys;
        for (const char c : call.data) {
          if (!(afterCr && (c == '\n' || c == '\0'))) keys += c;
          afterCr = c == '\r';
        }
        for (std::size_t done = 0; done < keys.size();) {
          const ssize_t n = write(master, keys.data() + done, keys.size() - done);
          if (n <= 0 && errno != EINTR) break;
          if (n > 0) done += static_cast<std::size_t>(n);
        }
        call.data.clear();
      } else {
        // The caller hung up: so does the door's terminal.
        call.pty = -1;
        close(master);
        close(held);
        while (waitpid(door, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
      }
    }
    if ((fds[0].revents & POLLIN) != 0) relayOut(0);
  }
  // What the door wrote last.
  while (relayOut(0)) {
  }
  call.pty = -1;
  close(master);
  close(held);
  return status;
}

std::string dropFile(const Settings& settings, bool onSocket, int fd, const std::string& handle,
                     const std::string& realName, int node) {
  const std::vector<std::string> lines = {onSocket ? "2" : "0",
                                          onSocket ? std::to_string(fd) : "-1",
                                          "38400",
                                          "Stand-in Board 1.0",
                                          std::to_string(node),
                                          realName,
                                          handle,
                                          "100",
                                          settings.minutes,
                                          settings.emulation,
                                          std::to_string(node)};
  std::string text;
  for (const std::string& line : lines) text += line + settings.eol;
  return text;
}

void serveCall(const Settings& settings, int fd, int node) {
  Call call;
  call.fd = fd;
  call.telnet = telnet_init(kOptions, onEvent, 0, &call);
  telnet_negotiate(call.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(call.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(call.telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(call.telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(call.telnet, TELNET_DO, TELNET_TELOPT_NAWS);
  say(call, kClear + at(1, 1, "Stand-in Board, node " + std::to_string(node)));
  const std::string handle = readLine(call, 3, "Handle: ");
  const std::string realName = call.gone ? std::string() : readLine(call, 4, "Real name: ");
  if (call.gone) return;

  const std::string folder = settings.dir + "/node" + std::to_string(node);
  mkdir(folder.c_str(), 0700);
  const std::string drop = folder + "/" + settings.name;
  const std::string reportFile = folder + "/report";
  const bool onSocket = settings.comm == "socket" || (settings.comm == "alternate" && node % 2 == 1);
  FILE* out = std::fopen(drop.c_str(), "w");
  if (out == nullptr) return;
  std::fputs(dropFile(settings, onSocket, fd, handle, realName, node).c_str(), out);
  std::fclose(out);

  report(reportFile, flagsLine("before", flagsOf(fd)));
  const std::vector<std::string> argv = doorArgv(settings, drop, folder);
  const int status = onSocket ? runOnSocket(argv, reportFile) : runOnTerminal(call, settings, argv, reportFile);
  report(reportFile, flagsLine("after", flagsOf(fd)));
  report(reportFile, endLine(status));
  if (call.gone) return;

  // Below what the door left on the screen.
  say(call, "\x1b[0m" + at(24, 1, "\x1b[KBack at the board."));
  if (!settings.stay) {
    say(call, at(22, 1, "\x1b[KGoodbye."));
    return;
  }
  int row = 3;
  // A plain blocking read, as a board's own: a door that left the socket
  // non-blocking would show here as a failed read.
  call.data.clear();
  for (;;) {
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      report(reportFile, std::string("read failed: ") + std::strerror(errno));
      return;
    }
    if (n == 0) return;
    telnet_recv(call.telnet, buffer, static_cast<std::size_t>(n));
    for (const char c : std::exchange(call.data, std::string())) {
      if (c == 'g') {
        say(call, at(22, 1, "\x1b[KGoodbye."));
        return;
      }
      if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) {
        say(call, at(row, 1, std::string("\x1b[KYou pressed ") + c + "."));
        row = row == 20 ? 3 : row + 1;
      }
    }
    if (call.gone) return;
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: zank_standin_board --port P --dir DIR [--comm socket|stdio|alternate] [--eol crlf|lf] "
               "[--name FILE] [--term TERM] [--minutes N] [--emulation N] [--after stay|hangup] -- DOOR ARG...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--port") {
      settings.port = std::atoi(value.c_str());
    } else if (arg == "--dir") {
      settings.dir = value;
    } else if (arg == "--comm" && (value == "socket" || value == "stdio" || value == "alternate")) {
      settings.comm = value;
    } else if (arg == "--eol" && (value == "crlf" || value == "lf")) {
      settings.eol = value == "crlf" ? "\r\n" : "\n";
    } else if (arg == "--name") {
      settings.name = value;
    } else if (arg == "--term") {
      settings.term = value;
    } else if (arg == "--minutes") {
      settings.minutes = value;
    } else if (arg == "--emulation") {
      settings.emulation = value;
    } else if (arg == "--after" && (value == "stay" || value == "hangup")) {
      settings.stay = value == "stay";
    } else {
      return usage();
    }
  }
  settings.door.assign(argv + i, argv + argc);
  if (settings.port <= 0 || settings.dir.empty() || settings.door.empty()) return usage();

  signal(SIGPIPE, SIG_IGN);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(settings.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1024) != 0) {
    std::fprintf(stderr, "standin board: cannot listen on 127.0.0.1:%d: %s\n", settings.port, std::strerror(errno));
    return 1;
  }
  for (int node = 1;; ) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      // Not close-on-exec: a door on the socket inherits it.
      const int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) {
        const int thisNode = node++;
        if (fork() == 0) {
          close(listener);
          serveCall(settings, fd, thisNode);
          close(fd);
          _exit(0);
        }
        close(fd);
      }
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
}
