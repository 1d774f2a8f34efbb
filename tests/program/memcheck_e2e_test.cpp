// One whole scripted run of a build without sanitizers under valgrind's
// memcheck, in a real terminal (tmux): title, about and back, the role menu
// and Esc, the artist's form answered row by row, the upload notice and the
// credits. No memory error and no leak of any kind.
//
// `make test` builds that program and names it in ZANK_MEMCHECK_BINARY; run
// alone, the suite skips this test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/app_pane.h"
#include "support/role_expectations.h"
#include "support/run_oracle.h"

namespace {

const std::vector<std::string> kArtistAnswers = {"Pixel Wrangler", "Dana Example",         "Lakeview, OR", "555",
                                                 "555-0142",       "to draw for the pack", "none"};

TEST(Memcheck, AWholeRunHasNoMemoryErrorAndNoLeak) {
  const char* binary = std::getenv("ZANK_MEMCHECK_BINARY");
  if (binary == nullptr) GTEST_SKIP() << "ZANK_MEMCHECK_BINARY names no program (make test sets it)";
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  int status = -1;
  e2e::runProgram({"valgrind", "--version"}, &status, true);
  ASSERT_EQ(status, 0) << "valgrind is not installed";

  char logPattern[] = "/tmp/zank-memcheck-XXXXXX";
  const int logFd = mkstemp(logPattern);
  ASSERT_GE(logFd, 0);
  close(logFd);
  const std::string log = logPattern;
  struct RemoveAtEnd {
    const std::string& path;
    ~RemoveAtEnd() { std::remove(path.c_str()); }
  } removeLog{log};
  AppPane app(binary,
              "valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=all "
              "--errors-for-leak-kinds=all --suppressions=" +
                  e2e::shellQuote(std::string(ZANK_SOURCE_ROOT) + "tests/valgrind.supp") + " --log-file=" +
                  e2e::shellQuote(log));
  // Slow under valgrind: every wait is patient.
  const auto patience = std::chrono::seconds(60);
  ASSERT_TRUE(app.start(patience));

  ASSERT_TRUE(app.toMainMenu(patience));
  app.key("Enter");
  ASSERT_TRUE(app.showing("well.. we", patience));
  app.key("Enter");
  ASSERT_TRUE(app.highlighted("MoRe aBouT ZaNK", "92", patience));
  ASSERT_TRUE(app.mainMenuToRoleMenu(patience));
  app.key("Escape");
  ASSERT_TRUE(app.highlighted("MoRe aBouT ZaNK", "92", patience));
  ASSERT_TRUE(app.mainMenuToRoleMenu(patience));
  ASSERT_TRUE(app.toArtistForm(patience));
  for (const std::string& answer : kArtistAnswers) {
    app.type(answer);
    ASSERT_TRUE(app.showing(answer, patience));
    app.key("Enter");
  }
  ASSERT_TRUE(app.showing("hIt·eNTeR·oR·dIe", patience));
  app.key("Enter");
  ASSERT_TRUE(app.showing("now upload ZaNK-aPP.aRT", patience));
  app.key("Enter");
  ASSERT_TRUE(app.waitEnded(patience));

  const std::string report = AppPane::read(log);
  EXPECT_EQ(app.exitStatus(), 0) << report;
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
  // Every block freed, or only the terminfo library's cache left (suppressed).
  const bool allFreed = report.find("All heap blocks were freed") != std::string::npos;
  const bool onlyTheCache = report.find("definitely lost: 0 bytes in 0 blocks") != std::string::npos &&
                            report.find("possibly lost: 0 bytes in 0 blocks") != std::string::npos &&
                            report.find("still reachable: 0 bytes in 0 blocks") != std::string::npos;
  EXPECT_TRUE(allFreed || onlyTheCache) << report;

  const RoleExpectation& artist = roleExpectations().at(static_cast<std::size_t>(Role::Artist));
  EXPECT_EQ(AppPane::read(app.file("ZANK-APP.ART")), expectedFile(artist, kArtistAnswers));
}

}  // namespace
