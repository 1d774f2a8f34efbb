// The ways a run is cut short, end to end in tmux on the real program: the
// terminal hanging up in the middle of an answer (the pane killed), SIGTERM
// at a menu and in an answer, SIGUSR1 (which then ends the program by
// itself), SIGKILL in an answer, and Ctrl+C at the line editor. Each ends
// the program at once, leaves no temporary file and no process behind, and
// an earlier application file as it was.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "support/app_pane.h"
#include "support/temporary_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kEarlierName = "ZANK-APP.ART";
const std::string kEarlierContent = "an earlier application\r\n";

enum class Where { MainMenu, Answer };
enum class How { KillPane, Terminate, OtherSignal, Kill, CtrlC };

struct Case {
  const char* name;
  Where where;
  How how;
  std::optional<int> status;  // none where the pane is gone with it
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Processes (not yet reaped ones aside) whose working directory is `dir`.
int processesIn(const fs::path& dir) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
    if (error || cwd != dir) continue;
    const std::string stat = AppPane::read(entry.path() / "stat");
    const auto close = stat.rfind(')');
    // Gone while looked at, or ended and not yet reaped.
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    ++count;
  }
  return count;
}

class RunCutShort : public ::testing::TestWithParam<Case> {};

TEST_P(RunCutShort, EndsAtOnceAndLeavesNothingBehind) {
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  const Case& c = GetParam();
  AppPane app(ZANK_APP_BINARY);
  if (c.how == How::Kill && !temporary_files::unnamedFilesIn(app.dir().string())) {
    GTEST_SKIP() << "the file system of " << app.dir() << " has no unnamed files; a named one stays after SIGKILL";
  }
  std::ofstream(app.file(kEarlierName), std::ios::binary) << kEarlierContent;
  ASSERT_TRUE(app.start());

  if (c.where == Where::MainMenu) {
    ASSERT_TRUE(app.toMainMenu());
  } else {
    ASSERT_TRUE(app.toRoleMenu());
    ASSERT_TRUE(app.toArtistForm());
    app.type("half an answ");
    ASSERT_TRUE(app.showing("half an answ"));
  }

  const auto cutAt = std::chrono::steady_clock::now();
  switch (c.how) {
    case How::KillPane:
      app.pane().killPane();
      break;
    case How::Terminate:
      ASSERT_EQ(kill(*app.pid(), SIGTERM), 0);
      break;
    case How::OtherSignal:
      ASSERT_EQ(kill(*app.pid(), SIGUSR1), 0);
      break;
    case How::Kill:
      ASSERT_EQ(kill(*app.pid(), SIGKILL), 0);
      break;
    case How::CtrlC:
      app.key("C-c");
      break;
  }
  // A generous patience: what is measured is printed, not asserted.
  ASSERT_TRUE(app.waitEnded(std::chrono::seconds(20)));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cutAt);
  RecordProperty("endedAfterMs", static_cast<int>(took.count()));
  std::cout << c.name << ": ended " << took.count() << " ms after the cut\n";

  if (c.status) {
    EXPECT_EQ(app.exitStatus(), c.status);
  }
  EXPECT_EQ(app.temporaryFiles(), 0);
  EXPECT_EQ(app.entries(), std::set<std::string>{kEarlierName});
  EXPECT_EQ(AppPane::read(app.file(kEarlierName)), kEarlierContent);
  // The pane's shell may still be on its way out after the program.
  EXPECT_TRUE(e2e::TmuxPane::waitUntil([&] { return processesIn(app.dir()) == 0; })) << processesIn(app.dir());
}

INSTANTIATE_TEST_SUITE_P(Ways, RunCutShort,
                         ::testing::Values(Case{"HangUpInAnAnswer", Where::Answer, How::KillPane, std::nullopt},
                                           Case{"SigtermAtTheMainMenu", Where::MainMenu, How::Terminate, 128 + SIGTERM},
                                           Case{"SigtermInAnAnswer", Where::Answer, How::Terminate, 128 + SIGTERM},
                                           Case{"Sigusr1InAnAnswer", Where::Answer, How::OtherSignal, 128 + SIGUSR1},
                                           // Nothing to catch: the file system takes the unnamed file away.
                                           Case{"SigkillInAnAnswer", Where::Answer, How::Kill, 128 + SIGKILL},
                                           Case{"CtrlCAtTheLineEditor", Where::Answer, How::CtrlC, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
