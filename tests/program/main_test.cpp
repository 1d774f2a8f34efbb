// The program as its users start it: from a shell, in a terminal, or by
// mistake without one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/child_outcome.h"
#include "support/pty_process.h"
#include "support/temp_directory.h"
#include "support/tmux_pane.h"

namespace {

using e2e::runProgram;
using e2e::shellQuote;
using e2e::TmuxPane;

namespace fs = std::filesystem;

// Runs the program with `stdinFd` as its standard input (or /dev/null) and
// pipes for its output, or `stdoutFd` for standard output when given.
Outcome runProgramWith(int stdinFd, int stdoutFd = -1) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = stdinFd >= 0 ? stdinFd : open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(stdoutFd >= 0 ? stdoutFd : out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    execl(ZANK_APP_BINARY, ZANK_APP_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  return outcomeOf(pid, out[0], err[0]);
}

void expectOneLineMessage(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  ASSERT_FALSE(outcome.err.empty());
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  EXPECT_NE(outcome.err.find("terminal"), std::string::npos) << outcome.err;
}

TEST(ZankApp, WithoutATerminalItSaysSoInOneLineAndStops) { expectOneLineMessage(runProgramWith(-1)); }

TEST(ZankApp, WithOutputThatIsNoTerminalTheKeyboardIsLeftAlone) {
  const PtyPair pty;
  ASSERT_TRUE(pty.opened());
  const int master = pty.master(), slave = pty.slave();
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  expectOneLineMessage(runProgramWith(slave));
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  pollfd pfd{master, POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 0), 0) << "something was written to the terminal";
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ZankApp, RunsInATerminalAndHandsItBackToTheShell) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  const TempDirectory temp("zank-app");
  const fs::path dir = temp.path();
  const std::string d = dir.string();
  // Each record is written aside and renamed, so the test never reads it half written.
  const std::string script = "cd " + d + "; stty -g > part && mv part before; env TERM=screen LC_ALL=C.UTF-8 " +
                             std::string(ZANK_APP_BINARY) +
                             "; echo $? > part && mv part status; stty -g > part && mv part after; exec sleep 600";
  {
    TmuxPane tmux(80, 25, "sh -c " + shellQuote(script));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(TmuxPane::waitUntil([&] { return fs::exists(dir / "before"); }));
    const std::string tty = tmux.format("#{pane_tty}");
    // It ends by itself, or waits for a key at its first screen: then the
    // break key ends it.
    bool broke = false;
    ASSERT_TRUE(TmuxPane::waitUntil([&] {
      if (fs::exists(dir / "after")) return true;
      if (!broke && runProgram({"stty", "-g", "-F", tty}) != fileText(dir / "before")) {
        tmux.keys({"C-c"});
        broke = true;
      }
      return false;
    }));
    EXPECT_EQ(fileText(dir / "status"), "0\n");
    EXPECT_EQ(fileText(dir / "after"), fileText(dir / "before"));
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux.format("#{wrap_flag}"), "1");
  }
  // A run broken off writes no application file.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_TRUE(entry.path().filename() == "before" || entry.path().filename() == "after" ||
                entry.path().filename() == "status")
        << entry.path();
  }
}

}  // namespace
