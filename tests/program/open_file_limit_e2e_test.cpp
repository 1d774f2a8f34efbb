// The program under a low limit on open files (`ulimit -n`), started from a
// clean start in a terminal: below what a run needs it stops at once with
// one line on standard error (beside a network session's log) and status 1,
// writing nothing to the terminal;
// at the least it needs, a whole application is written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <string>
#include <set>
#include <vector>

#include "support/app_pane.h"
#include "support/pty_process.h"
#include "support/temp_directory.h"

namespace {

const std::string kLimitTool = std::string(ZANK_TOOL_DIR) + "with_open_file_limit";

// The terminal's three and the three a run opens.
constexpr int kLeast = 6;

struct Refused {
  int status = -1;
  std::string err;       // standard error but the log's lines
  std::string logLines;  // a network session's log, on standard error too
  std::size_t written = 0;  // bytes to the terminal
};

// The log's lines ("zank-app[PID]: event=...") taken out of `err`.
std::string takeLogLines(std::string& err) {
  static const std::regex logLine("zank-app\\[[0-9]+\\]: (event=[^\n]*\n)");
  std::string log;
  for (std::smatch found; std::regex_search(err, found, logLine);) {
    log += found[1].str();
    err.erase(static_cast<std::size_t>(found.position(0)), static_cast<std::size_t>(found.length(0)));
  }
  return log;
}

Refused runUnder(int limit, const std::vector<std::string>& arguments = {}) {
  int err[2];
  if (::pipe(err) != 0) return {};
  const TempDirectory dir("zank-limit");
  std::vector<std::string> argv = {kLimitTool, std::to_string(limit), ZANK_APP_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  PtyOptions options;
  options.keepStderr = true;
  PtyProcess process(
      [&] {
        ::dup2(err[1], STDERR_FILENO);
        if (::chdir(dir.path().c_str()) != 0) return 125;
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        char term[] = "TERM=xterm";
        char* environment[] = {term, nullptr};
        ::execve(args[0], args.data(), environment);
        return 127;
      },
      options);
  ::close(err[1]);
  Refused refused;
  refused.status = process.wait();
  refused.written = process.bytesRead();
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    refused.err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  refused.logLines = takeLogLines(refused.err);
  return refused;
}

TEST(OpenFileLimit, BelowWhatARunNeedsItSaysSoInOneLineAndStops) {
  // 3 and fewer leave the dynamic loader itself without a descriptor.
  for (const int limit : {kLeast - 2, kLeast - 1}) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--telnet"}}) {
      SCOPED_TRACE("ulimit -n " + std::to_string(limit) + (arguments.empty() ? "" : " --telnet"));
      const Refused refused = runUnder(limit, arguments);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.written, 0u) << "the terminal was written to";
      ASSERT_FALSE(refused.err.empty());
      EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
      EXPECT_EQ(refused.err.rfind("zank-app: too many open files:", 0), 0u) << refused.err;
      EXPECT_NE(refused.err.find("ulimit -n) is " + std::to_string(limit) + " and leaves " + std::to_string(limit - 3) +
                                 " free, a run needs 3"),
                std::string::npos)
          << refused.err;
      // A session over the network logs who came and why it ended so soon.
      const std::regex log(arguments.empty() ? ""
                                             : "event=start how=telnet peer=- port=-\n"
                                               "event=end reason=cannot-start status=1 error=\"too many open files: [^\n]*\n");
      EXPECT_TRUE(std::regex_match(refused.logLines, log)) << refused.logLines;
    }
  }
}

// The least the check lets through is enough for a whole run, the file and
// its directory included. A build without sanitizers: their own checks take
// descriptors too.
TEST(OpenFileLimit, AtTheLeastItNeedsAWholeApplicationIsWritten) {
  const char* binary = std::getenv("ZANK_MEMCHECK_BINARY");
  if (binary == nullptr) GTEST_SKIP() << "ZANK_MEMCHECK_BINARY names no build without sanitizers (make test sets it)";
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  AppPane app(binary, e2e::shellQuote(kLimitTool) + " " + std::to_string(kLeast));
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.toRoleMenu());
  ASSERT_TRUE(app.toArtistForm());
  for (const char* answer : {"Pixel Wrangler", "Dana Example", "Lakeview, OR", "555", "555-0142", "to draw", "none"}) {
    app.type(answer);
    ASSERT_TRUE(app.showing(answer));
    app.key("Enter");
  }
  ASSERT_TRUE(app.showing("hIt·eNTeR·oR·dIe"));
  app.key("Enter");
  ASSERT_TRUE(app.showing("now upload ZaNK-aPP.aRT"));
  app.key("Enter");
  ASSERT_TRUE(app.waitEnded());
  EXPECT_EQ(app.exitStatus(), 0);
  EXPECT_NE(AppPane::read(app.file("ZANK-APP.ART")).find("Pixel Wrangler"), std::string::npos);
  EXPECT_EQ(app.entries(), std::set<std::string>{"ZANK-APP.ART"});
}

}  // namespace
