// Connect to the title's first complete frame through HAProxy (send-proxy-v2,
// the program with --proxy-protocol behind it) beside the same program
// reached straight, the two interleaved run by run, all on loopback:
//   proxy_frame_bench <zank-app> [RUNS]
// Figures only; nothing is asserted.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "reference_run.h"
#include "shown_frame.h"
#include "support/load_run.h"
#include "support/temp_directory.h"
#include "telnet_title.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

// Sorts its own copy, so the caller's run order stays. The rank is cut down to a whole index: with
// 100 values, 0.5 gives 49.5 and so index 49, 0.9 gives 89.1 and so index 89, while 0 and 1 give
// the least and the greatest. The values must not be empty, since size() - 1 would wrap around.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// From connecting to the screen equal to the title's model, in microseconds.
std::optional<double> toTitle(int port, const Screen& title) {
  // Taken before the connect, so setting up the connection is part of the figure.
  const auto started = Clock::now();
  const int fd = bench::connectLoopback(port);
  if (fd < 0) return std::nullopt;
  bench::Exchange exchange;
  const bool shown = bench::readAsTerminal(fd, "xterm-256color", exchange,
                                           [&](const VtScreen& screen, const bench::Exchange&) { return shows(screen, title); });
  // Read before the close, so tearing the connection down is not counted.
  const double micros = Micros(Clock::now() - started).count();
  close(fd);
  return shown ? std::optional<double>(micros) : std::nullopt;
}

// The sessions of `program` all gone (at most 2 s), so the next run starts alone.
void sessionsGone(const std::string& program) {
  // Looks before it sleeps, so it returns at once when nothing runs; 200 waits of 10 ms make the 2
  // s, after which it returns without a word even if a session remains.
  for (int wait = 0; wait < 200 && !net::processesOf(program).empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// With fork each connection gets a child of its own, and with nofork that child becomes the
// program, with no socat left relaying bytes in between. The command must hold no comma, which
// socat would take as the start of its options.
net::LoopbackServer socatServing(const std::string& command) {
  return net::LoopbackServer([command](int port) {
    return std::vector<std::string>{"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                                    "EXEC:" + command + ",nofork"};
  });
}

// HAProxy on a loopback port in front of 127.0.0.1:backend.
net::LoopbackServer haproxyServing(int backend, const std::string& dir) {
  return net::LoopbackServer([backend, dir](int port) {
    const std::string config = dir + "/haproxy-" + std::to_string(port) + ".cfg";
    // The unnamed stream is destroyed at the end of this statement, so the file is written out and
    // closed before the command that reads it is returned.
    std::ofstream(config) << "defaults\n  mode tcp\n  timeout connect 2s\n  timeout client 60s\n  timeout server 60s\n"
                          << "frontend telnet\n  bind 127.0.0.1:" << port << "\n  default_backend hosts\n"
                          << "backend hosts\n  server one 127.0.0.1:" << backend << " send-proxy-v2\n";
    // -db keeps HAProxy in the foreground, so the process started here is the one that serves.
    return std::vector<std::string>{"haproxy", "-db", "-f", config};
  });
}

void print(const char* what, const std::vector<double>& times) {
  std::printf("  %-34s median %6.0f us  (min %6.0f, p90 %6.0f, max %6.0f)\n", what, percentile(times, 0.5),
              percentile(times, 0), percentile(times, 0.9), percentile(times, 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: proxy_frame_bench <zank-app> [RUNS]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Writing to a connection the other end has closed then fails with an error instead of ending
  // the bench.
  signal(SIGPIPE, SIG_IGN);
  // The terminal blinks, so the title shown is the model's whatever the time.
  setenv("ZANK_APP_BLINK", "terminal", 1);
  // The same full path starts the sessions and is what sessionsGone looks for; canonical throws if
  // the file does not exist.
  const std::string app = std::filesystem::canonical(argv[1]).string();
  // atoi gives 0 for text that is no number, so the floor of 1 also keeps the lists given to
  // percentile from being empty.
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 100;
  if (!net::commandAvailable("haproxy") || !net::commandAvailable("socat")) {
    std::printf("- connect to the title through HAProxy: haproxy or socat is not installed, not measured\n");
    return 0;
  }
  const TempDirectory dir("zank-bench", TempDirectory::Removal::AlsoAtExit);
  const Reference reference = referenceRun({steps::enter()}, dir.path());
  if (reference.frames.empty()) return 1;
  const Screen& title = reference.frames[0];
  auto direct = socatServing(app + " --telnet --inbox " + dir.path());
  // Expects the PROXY header before anything else, so only the balancer connects here; straight
  // runs use the other server.
  auto proxied = socatServing(app + " --telnet --proxy-protocol --inbox " + dir.path());
  if (!direct.listening() || !proxied.listening()) return 1;
  auto balancer = haproxyServing(proxied.port(), dir.path());
  if (!balancer.listening()) {
    std::printf("- connect to the title through HAProxy: HAProxy does not listen, not measured\n");
    return 0;
  }
  // One of each first, warming the caches.
  if (!toTitle(balancer.port(), title) || !toTitle(direct.port(), title)) {
    std::printf("- connect to the title through HAProxy: the title did not show, not measured\n");
    return 0;
  }
  // The warming sessions must be gone too, or the first timed run would share the machine with
  // them.
  sessionsGone(app);
  std::vector<double> through, straight;
  for (int run = 0; run < runs; ++run) {
    const auto viaBalancer = toTitle(balancer.port(), title);
    sessionsGone(app);
    const auto viaDirect = toTitle(direct.port(), title);
    sessionsGone(app);
    // Times are kept only in pairs, so both lists stay equally long; one failed run drops every
    // figure.
    if (!viaBalancer || !viaDirect) {
      std::printf("- connect to the title through HAProxy: run %d did not finish, not measured\n", run);
      return 0;
    }
    through.push_back(*viaBalancer);
    straight.push_back(*viaDirect);
  }
  std::printf("- **connect to the title's first complete frame, %d runs interleaved (loopback, socat EXEC nofork, "
              "xterm-256color 80x25)**\n",
              runs);
  print("through HAProxy (send-proxy-v2):", through);
  print("straight:", straight);
  // The difference of the two medians, not the median of the paired differences: 1500 and 1200
  // print as +300.
  std::printf("  the header and the balancer's hop: %+.0f us at the median\n",
              percentile(through, 0.5) - percentile(straight, 0.5));
  return 0;
}
