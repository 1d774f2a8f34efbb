// Applicants at once over telnet: 10, 100 and 500 sessions through socat,
// each a client process that types a whole application (some break off,
// drop the line or send garbage first). Reports what each size costs:
//   telnet_load_bench ZANK_APP ZANK_TELNET_CLIENT

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "load_run.h"
#include "support/temp_directory.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: telnet_load_bench ZANK_APP ZANK_TELNET_CLIENT\n");
    return 2;
  }
  const std::string program = std::filesystem::canonical(argv[1]).string();
  if (!net::commandAvailable("socat")) {
    std::printf("telnet load: socat is not installed, nothing measured\n");
    return 0;
  }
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
      const net::LoadResult result = net::runLoad(argv[2], server.port(), count, program, std::chrono::seconds(900));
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
