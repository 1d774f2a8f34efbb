// Applicants over telnet, two ways:
// - at once: 10, 100 and 500 sessions through socat, each a client process
//   that types a whole application (some break off, drop the line or send
//   garbage first); what each size costs. Sessions this short overlap by
//   only so many, so "most at once" is no limit.
// - held: N connections opened at once (100, 1000 and 4000 by default) and
//   all kept open at the title, from one process with a lean client each;
//   how many reached the title and what each session costs in memory, as
//   PSS (the shared pages split among the sessions) beside RSS.
//   telnet_load_bench ZANK_APP ZANK_TELNET_CLIENT [HELD_COUNTS, e.g. 100,1000,4000]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_telnet.h"
#include "support/load_run.h"
#include "support/pty_process.h"
#include "support/temp_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Every socket this process may hold: one per held session.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

long descriptorLimit() {
  rlimit limit{};
  return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<long>(limit.rlim_cur) : -1;
}

int loadFigures(const std::string& program, const std::string& client) {
  std::printf("### Sessions at once, each typing a whole application\n\n");
  std::printf("%9s %9s %9s %12s %12s %12s %10s %10s\n", "sessions", "at once", "failed", "peak KB/ses",
              "sum KB max", "wall s", "CPU ms/app", "faults");
  for (int count : {10, 100, 500}) {
    const TempDirectory inbox("zank-bench-inbox");
    const std::string& pattern = inbox.path();
    int failed = 0, faults = 0;
    double cpuSeconds = 0;
    net::LoadFigures figures;
    {
      net::SocatServer server(program + " --telnet --inbox " + pattern);
      if (!server.listening()) {
        std::fprintf(stderr, "socat does not listen\n");
        return 1;
      }
      const net::LoadResult result = net::runLoad(client, server.port(), count, program, std::chrono::seconds(900));
      for (const net::SessionOutcome& outcome : result.sessions) failed += outcome.exitStatus == 0 ? 0 : 1;
      faults = static_cast<int>(net::inboxProblems(pattern, result.sessions).size());
      figures = result.figures;
      // The last sessions are reaped by socat a moment after their clients end.
      for (int wait = 0; wait < 50 && !net::processesOf(program).empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      cpuSeconds = server.reapedCpuSeconds();
    }
    // Per session, finished or not: sampling /proc while they run misses
    // most of sessions this short.
    const double cpuMsPerApp = 1000.0 * cpuSeconds / count;
    std::printf("%9d %9d %9d %12ld %12ld %12.2f %10.1f %10d\n", count, figures.mostAtOnce, failed,
                figures.peakKbLargest, figures.peakKbSumAtOnce, figures.wallSeconds, cpuMsPerApp, faults);
  }
  return 0;
}

// One held connection: the title has shown once "hIt" has come.
struct Held {
  int fd = -1;
  bench::RawTelnet telnet{"ANSI", 80, 25};
  std::string tail;     // the last data bytes, for a prompt split across reads
  std::string pending;  // answers the socket did not take yet
  bool connected = false, heard = false, reached = false, ended = false;
};

struct HeldFigures {
  int opened = 0, reached = 0, endedEarly = 0;
  int unheard = 0;              // connected, yet nothing ever came
  std::string refusal;          // why fewer were opened or reached; empty when none
  double lastTitleSeconds = 0;  // from the first connect to the last title shown
  int processes = 0;
  long pssKb = 0, rssKb = 0;  // summed over the processes
  long pageTablesKb = 0;      // VmPTE, summed: the kernel's own memory for each, beside its stack
  long listenOverflows = 0;   // the kernel's count of connections its listen queues dropped, meanwhile
  double goneSeconds = 0;     // from the closes to the last process gone
  int left = 0;               // processes still there when the wait ended
};

// The "Name:   123 kB" value of a /proc file's line.
long kbField(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
  }
  return 0;
}

// TcpExt's ListenOverflows: a connection the kernel completed while the
// listen queue was full, dropped (with SYN cookies the client never knows).
long listenOverflows() {
  std::istringstream lines(readWholeFile("/proc/net/netstat"));
  std::string names, values;
  while (std::getline(lines, names) && std::getline(lines, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value) {
      if (name == "ListenOverflows") return std::atol(value.c_str());
    }
  }
  return 0;
}

void flush(Held& held) {
  while (!held.pending.empty()) {
    const ssize_t n = send(held.fd, held.pending.data(), held.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) return;  // the rest when it is writable (or the close says why)
    held.pending.erase(0, static_cast<std::size_t>(n));
  }
}

// What came on one connection, answered.
void readHeld(Held& held, HeldFigures& figures) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = recv(held.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      if (!held.ended && !held.reached) {
        ++figures.endedEarly;
        if (figures.refusal.empty()) {
          figures.refusal = n == 0 ? "a session ended before its title (the server refused it)"
                                   : std::string("a connection failed: ") + std::strerror(errno);
        }
      }
      held.ended = true;
      return;
    }
    held.heard = true;
    std::string data;
    held.telnet.received(std::string_view(buffer, static_cast<std::size_t>(n)), data, held.pending);
    if (!held.reached) {
      const std::string seen = held.tail + data;
      if (seen.find("hIt") != std::string::npos) {
        held.reached = true;
        ++figures.reached;
      }
      held.tail = seen.substr(seen.size() < 2 ? 0 : seen.size() - 2);
    }
  }
  flush(held);
}

// How the connections are opened: all at once, or never more than this
// many waiting for their title, which keeps socat's listen queue (1024)
// from overflowing.
constexpr int kAtOnce = 0;
constexpr int kPacedWaiting = 1000;

// Opens `count` connections to socat on `port` (at most `waiting` at a time
// short of their title; 0 for no bound), holds them until each has shown
// the title (or `patience` is over, or nothing has come for 10 s), sums the
// sessions' memory, then closes them all and waits for the sessions to end.
HeldFigures holdAtTitle(const std::string& program, int port, int count, int waiting, std::chrono::seconds patience) {
  HeldFigures figures;
  const int poller = epoll_create1(EPOLL_CLOEXEC);
  if (poller < 0) {
    figures.refusal = std::string("epoll: ") + std::strerror(errno);
    return figures;
  }
  std::vector<Held> held(static_cast<std::size_t>(count));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const long overflowsBefore = listenOverflows();
  const auto started = Clock::now();
  const auto deadline = started + patience;
  auto lastHeard = started;
  bool refused = false;
  const auto settled = [&] { return figures.reached + figures.endedEarly; };
  std::vector<epoll_event> events(1024);
  for (;;) {
    while (!refused && figures.opened < count && (waiting == 0 || figures.opened - settled() < waiting)) {
      Held& h = held[static_cast<std::size_t>(figures.opened)];
      h.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (h.fd < 0) {
        figures.refusal = "socket() refused after " + std::to_string(figures.opened) + ": " + std::strerror(errno);
        refused = true;
        break;
      }
      if (connect(h.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        figures.refusal = "connect() refused after " + std::to_string(figures.opened) + ": " + std::strerror(errno);
        close(h.fd);
        h.fd = -1;
        refused = true;
        break;
      }
      epoll_event event{};
      event.events = EPOLLIN | EPOLLOUT;
      event.data.u32 = static_cast<std::uint32_t>(figures.opened);
      epoll_ctl(poller, EPOLL_CTL_ADD, h.fd, &event);
      ++figures.opened;
    }
    const bool allOpened = refused || figures.opened == count;
    if (allOpened && settled() == figures.opened) break;
    const auto now = Clock::now();
    if (now >= deadline || now - lastHeard >= std::chrono::seconds(10)) break;
    const int ready = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 100);
    for (int i = 0; i < ready; ++i) {
      const epoll_event& event = events[static_cast<std::size_t>(i)];
      Held& h = held[event.data.u32];
      if (h.ended) continue;
      if (!h.connected && (event.events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) {
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(h.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) {
          h.ended = true;
          ++figures.endedEarly;
          if (figures.refusal.empty()) figures.refusal = std::string("a connection failed: ") + std::strerror(error);
          continue;
        }
        h.connected = true;
      }
      const int before = figures.reached;
      readHeld(h, figures);
      lastHeard = Clock::now();
      if (figures.reached != before) figures.lastTitleSeconds = secondsSince(started);
      if (h.ended) continue;
      // Writable matters only while answers wait.
      epoll_event change = event;
      change.events = EPOLLIN | (h.pending.empty() ? 0u : static_cast<std::uint32_t>(EPOLLOUT));
      epoll_ctl(poller, EPOLL_CTL_MOD, h.fd, &change);
    }
  }
  for (const Held& h : held) figures.unheard += h.fd >= 0 && !h.ended && !h.heard ? 1 : 0;
  const int waitingStill = figures.opened - settled();
  if (waitingStill > 0 && figures.refusal.empty()) {
    figures.refusal = std::to_string(waitingStill) + " had not shown the title when the wait ended (" +
                      std::to_string(figures.unheard) + " of them never heard from)";
  }

  // All held: every session's memory at once.
  const std::vector<pid_t> sessions = net::processesOf(program);
  for (const pid_t pid : sessions) {
    const std::string rollup = readWholeFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (rollup.empty()) continue;  // gone while read
    ++figures.processes;
    figures.pssKb += kbField(rollup, "Pss:");
    figures.rssKb += kbField(rollup, "Rss:");
    figures.pageTablesKb += kbField(readWholeFile("/proc/" + std::to_string(pid) + "/status"), "VmPTE:");
  }
  figures.listenOverflows = listenOverflows() - overflowsBefore;

  for (Held& h : held) {
    if (h.fd >= 0) close(h.fd);
  }
  close(poller);
  const auto closed = Clock::now();
  const auto goneBy = closed + std::chrono::seconds(60);
  for (;;) {
    figures.left = static_cast<int>(net::processesOf(program).size());
    if (figures.left == 0 || Clock::now() >= goneBy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  figures.goneSeconds = secondsSince(closed);
  return figures;
}

std::vector<int> countsFrom(const std::string& list) {
  std::vector<int> counts;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (const int n = std::atoi(item.c_str()); n > 0) counts.push_back(n);
  }
  return counts;
}

// PSS per session held at the title as bench/RESULTS.md last records it
// (1,000 held), and the most it may grow to.
constexpr long kRecordedPssKb = 112;
constexpr long kPssAimKb = 128;

// One row of the held table; false when the machine refused more.
bool heldRow(const std::string& program, int count, int waiting) {
  HeldFigures figures;
  {
    const TempDirectory inbox("zank-bench-inbox");
    const std::string command = program + " --telnet --inbox " + inbox.path();
    net::LoopbackServer server([&](int port) {
      return std::vector<std::string>{"socat",
                                      "TCP-LISTEN:" + std::to_string(port) +
                                          ",bind=127.0.0.1,reuseaddr,fork,backlog=1024,max-children=" +
                                          std::to_string(count + 64),
                                      "EXEC:" + command + ",nofork"};
    });
    if (!server.listening()) {
      std::printf("        socat does not listen\n");
      return false;
    }
    figures = holdAtTitle(program, server.port(), count, waiting, std::chrono::seconds(30 + count / 100));
  }
  const auto per = [&](long kb) { return figures.processes == 0 ? 0L : kb / figures.processes; };
  const std::string how = waiting == kAtOnce ? "at once" : "paced <=" + std::to_string(waiting);
  std::printf("%6d %-12s %6d %6d %6d %7d %8.2f %9d %11ld %11ld %13ld %9ld %7.2f\n", count, how.c_str(), figures.opened,
              figures.reached, figures.endedEarly, figures.unheard, figures.lastTitleSeconds, figures.processes,
              per(figures.pssKb), per(figures.rssKb), per(figures.pageTablesKb), figures.listenOverflows,
              figures.goneSeconds);
  std::printf("       sums: PSS %ld MiB, RSS %ld MiB, page tables %ld MiB%s\n", figures.pssKb / 1024,
              figures.rssKb / 1024, figures.pageTablesKb / 1024,
              figures.left == 0 ? "" : (", " + std::to_string(figures.left) + " processes left after 60 s").c_str());
  std::printf("       **PSS per held session %ld KiB**, last recorded %ld KiB, aim at most %ld\n", per(figures.pssKb),
              kRecordedPssKb, kPssAimKb);
  if (!figures.refusal.empty()) std::printf("       %d of %d at the title: %s\n", figures.reached, count, figures.refusal.c_str());
  // Refused (a descriptor, a port, a process the server could not start),
  // not merely lost in a full listen queue.
  return figures.endedEarly == 0 && figures.opened == count;
}

int heldFigures(const std::string& program, const std::vector<int>& counts) {
  std::printf(
      "\n### Sessions held at the title (socat EXEC nofork, one process per connection; the client answers "
      "as ANSI 80x25; %ld descriptors allowed)\n\n",
      descriptorLimit());
  std::printf("%6s %-12s %6s %6s %6s %7s %8s %9s %11s %11s %13s %9s %7s\n", "asked", "how", "opened", "title", "ended",
              "unheard", "title s", "processes", "PSS KiB/ses", "RSS KiB/ses", "PTE KiB/ses", "overflows",
              "gone s");
  for (const int count : counts) {
    bool more = heldRow(program, count, kAtOnce);
    // Beyond the listen queue, opened as fast as the server takes them.
    if (more && count > kPacedWaiting) more = heldRow(program, count, kPacedWaiting);
    if (!more) {
      if (count != counts.back()) std::printf("       the machine refused more: larger counts not tried\n");
      break;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: telnet_load_bench ZANK_APP ZANK_TELNET_CLIENT [HELD_COUNTS]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string program = std::filesystem::canonical(argv[1]).string();
  if (!net::commandAvailable("socat")) {
    std::printf("telnet load: socat is not installed, nothing measured\n");
    return 0;
  }
  raiseDescriptorLimit();
  const std::vector<int> held = countsFrom(argc == 4 ? argv[3] : "100,1000,4000");
  if (const int status = loadFigures(program, argv[2]); status != 0) return status;
  return heldFigures(program, held);
}
