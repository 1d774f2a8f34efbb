// What a telnet session's end costs: the built program served as socat
// serves it (EXEC with nofork: the accepted socket is its standard input
// and output), here by the bench itself so that it is the bench's child and
// wait4 tells when it is gone and what CPU it took. Each session: connect,
// negotiate as a terminal client does, wait for the title's first complete
// frame, close. Measured: from the close to the exit wait4 reports, and the
// process's user and system time. Beside it the floor (telnet_floor.cpp)
// replaying the server's side of the same exchange, one session of each in
// turn so the machine's load falls on both alike. Prints figures; asserts
// nothing about them.
//
// Usage: run_end_bench <zank-app> <telnet_floor> [SESSIONS]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reference_run.h"
#include "shown_frame.h"
#include "support/pty_process.h"
#include "support/temp_directory.h"
#include "telnet_title.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;
using Done = std::function<bool(const VtScreen&, const bench::Exchange&)>;

// A listening socket on 127.0.0.1 and its port.
struct Listener {
  int fd = -1;
  int port = 0;
};

Listener listenLoopback() {
  Listener listener;
  listener.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener.fd < 0 || bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.fd, 16) != 0 || getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return {};
  }
  listener.port = ntohs(address.sin_port);
  return listener;
}

// `argv` started on `connection` as socat's EXEC does, its errors dropped.
pid_t spawnOn(int connection, const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, connection, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, connection, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

struct Ending {
  double connectToTitle = 0;  // us, from the connect to the title shown whole
  double closeToExit = 0;     // us, from the client's close to wait4's return
  double cpu = 0;          // us, user and system
  double user = 0, system = 0;
  long faults = 0;  // minor page faults: each page of the program first touched
  int status = -1;  // the exit status, or 128 + the signal
  bench::Exchange exchange;
};

double micros(const timeval& time) {
  return 1e6 * static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec);
}

// What came after the frame, read, so that the close is a FIN and not a
// reset for bytes the client left unread.
void drain(int fd) {
  char buffer[4096];
  while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

// One session of `argv`: connected, read as a terminal until `done`, closed,
// waited for. None when the frame did not come.
std::optional<Ending> session(const Listener& listener, const std::vector<std::string>& argv, const Done& done) {
  const auto started = Clock::now();
  const int client = bench::connectLoopback(listener.port);
  if (client < 0) return std::nullopt;
  const int connection = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  const pid_t pid = connection < 0 ? -1 : spawnOn(connection, argv);
  if (connection >= 0) close(connection);
  Ending ending;
  const bool shown = pid > 0 && bench::readAsTerminal(client, "xterm-256color", ending.exchange, done);
  ending.connectToTitle = Micros(Clock::now() - started).count();
  drain(client);
  const auto closed = Clock::now();
  close(client);
  if (pid <= 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  ending.closeToExit = Micros(Clock::now() - closed).count();
  ending.user = micros(usage.ru_utime);
  ending.system = micros(usage.ru_stime);
  ending.cpu = ending.user + ending.system;
  ending.faults = usage.ru_minflt + usage.ru_majflt;
  ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!shown) return std::nullopt;
  return ending;
}

// The server's side of `exchange` as telnet_floor reads it.
void writeReplay(const std::string& path, const bench::Exchange& exchange) {
  std::ofstream out(path, std::ios::binary);
  for (const bench::Exchange::Piece& piece : exchange.pieces) {
    out << piece.sentBefore << ' ' << piece.bytes.size() << '\n' << piece.bytes;
  }
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double value : values) sum += value;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

struct Figures {
  std::vector<double> connectToTitle, closeToExit, cpu, user, system, faults;
  std::vector<int> statuses;
  void add(const Ending& ending) {
    connectToTitle.push_back(ending.connectToTitle);
    closeToExit.push_back(ending.closeToExit);
    cpu.push_back(ending.cpu);
    user.push_back(ending.user);
    system.push_back(ending.system);
    faults.push_back(static_cast<double>(ending.faults));
    statuses.push_back(ending.status);
  }
  std::string statusText() const {
    std::vector<int> sorted = statuses;
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (std::size_t i = 0; i < sorted.size();) {
      const std::size_t first = i;
      while (i < sorted.size() && sorted[i] == sorted[first]) ++i;
      if (!text.empty()) text += ", ";
      text += std::to_string(sorted[first]) + " for " + std::to_string(i - first);
    }
    return text;
  }
};

std::string loadAverage() {
  std::string text = readWholeFile("/proc/loadavg");
  const std::size_t third = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
  return third == std::string::npos ? text : text.substr(0, third);
}

void report(const Figures& app, const Figures& floor) {
  const auto row = [](const char* what, const Figures& f) {
    std::printf("  - %s: connect to title p50 %.0f us; close to exit p50 %.0f us, p90 %.0f us (min %.0f, max %.0f); "
                "CPU per session mean %.0f us, p50 %.0f (user %.0f, system %.0f); page faults %.0f; exit status %s\n",
                what, percentile(f.connectToTitle, 0.5), percentile(f.closeToExit, 0.5),
                percentile(f.closeToExit, 0.9), percentile(f.closeToExit, 0), percentile(f.closeToExit, 1),
                mean(f.cpu), percentile(f.cpu, 0.5), mean(f.user), mean(f.system), mean(f.faults),
                f.statusText().c_str());
  };
  row("zank-app", app);
  row("floor", floor);
  std::printf("- **hang-up to exit: zank-app p50 %.0f us, p90 %.0f us; floor %.0f us, %.0f us; ratios %.2f and %.2f** "
              "(aim: at most 1.5)\n",
              percentile(app.closeToExit, 0.5), percentile(app.closeToExit, 0.9), percentile(floor.closeToExit, 0.5),
              percentile(floor.closeToExit, 0.9), percentile(app.closeToExit, 0.5) / percentile(floor.closeToExit, 0.5),
              percentile(app.closeToExit, 0.9) / percentile(floor.closeToExit, 0.9));
  std::printf("- **CPU per session (start, title, hang-up): zank-app %.0f us, floor %.0f us (means); ratio %.2f** "
              "(aim: at most 1.3)\n",
              mean(app.cpu), mean(floor.cpu), mean(app.cpu) / mean(floor.cpu));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: run_end_bench <zank-app> <telnet_floor> [SESSIONS]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  // The terminal blinks, so the title shown is the model's whatever the time.
  setenv("ZANK_APP_BLINK", "terminal", 1);
  const std::string app = std::filesystem::canonical(argv[1]).string();
  const std::string floorProgram = std::filesystem::canonical(argv[2]).string();
  const int count = argc == 4 ? std::max(1, std::atoi(argv[3])) : 600;
  constexpr int kWarmUp = 10;

  // The title as the program's own model draws it.
  const TempDirectory referenceDir("zank-bench", TempDirectory::Removal::AlsoAtExit);
  const Reference reference = referenceRun({steps::enter()}, referenceDir.path());
  if (reference.frames.empty()) {
    std::fprintf(stderr, "run_end_bench: the program's model shows no title\n");
    return 1;
  }
  const Screen& title = reference.frames[0];
  const Listener listener = listenLoopback();
  if (listener.fd < 0) {
    std::fprintf(stderr, "run_end_bench: no loopback port to listen on\n");
    return 1;
  }
  const TempDirectory dir("zank-bench", TempDirectory::Removal::AlsoAtExit);
  const std::vector<std::string> appArgv = {app, "--telnet", "--inbox", dir.path()};
  const Done titleShown = [&](const VtScreen& screen, const bench::Exchange&) { return shows(screen, title); };

  // One session first: the exchange the floor replays.
  const std::optional<Ending> first = session(listener, appArgv, titleShown);
  if (!first) {
    std::fprintf(stderr, "run_end_bench: the title did not show over telnet\n");
    return 1;
  }
  const std::string replay = dir.path() + "/title.replay";
  writeReplay(replay, first->exchange);
  const std::vector<std::string> floorArgv = {floorProgram, replay};
  const std::size_t titleBytes = first->exchange.received.size();
  const Done allCame = [&](const VtScreen&, const bench::Exchange& so) { return so.received.size() >= titleBytes; };

  std::printf("## run_end_bench: %s, %d sessions and %d of the floor, one of each in turn, after %d of each; "
              "%ld cores\n\n",
              app.c_str(), count, count, kWarmUp, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("- the title over telnet (xterm-256color 80x25): %zu bytes in %zu pieces, %zu bytes answered\n",
              titleBytes, first->exchange.pieces.size(), first->exchange.sent);
  std::printf("- load average before: %s\n", loadAverage().c_str());
  Figures appFigures, floorFigures;
  int differing = 0;
  for (int run = -kWarmUp; run < count; ++run) {
    const std::optional<Ending> served = session(listener, appArgv, titleShown);
    const std::optional<Ending> floor = session(listener, floorArgv, allCame);
    if (!served || !floor) {
      std::fprintf(stderr, "run_end_bench: session %d of the %s did not show its title\n", run,
                   served ? "floor" : "program");
      return 1;
    }
    if (run < 0) continue;
    differing += served->exchange.received == first->exchange.received ? 0 : 1;
    appFigures.add(*served);
    floorFigures.add(*floor);
  }
  std::printf("- load average after: %s\n", loadAverage().c_str());
  if (differing != 0) std::printf("- %d sessions' bytes differed from the first's\n", differing);
  report(appFigures, floorFigures);
  close(listener.fd);
  return 0;
}
