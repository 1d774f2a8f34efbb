// The line editor's cursor as a terminal shows it, from the real terminal
// layer in a pseudo-terminal that answers the start-up questions as the
// measured terminals do: recoloured with OSC 12 where OSC 112 puts the
// colour back, an underlined cell where nothing does, and on every way out
// the terminal's own cursor back in its own colour with no underline left.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_process.h"
#include "support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string kDriver = std::string(ZANK_TOOL_DIR) + "terminal_driver";

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

char processState(pid_t pid) {
  const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return '?';
  const auto close = stat->rfind(')');
  return close == std::string::npos || close + 2 >= stat->size() ? '?' : (*stat)[close + 2];
}

std::vector<std::pair<int, int>> underlinedCells(const VtScreen& vt) {
  std::vector<std::pair<int, int>> cells;
  for (int r = 1; r <= vt.rows(); ++r) {
    for (int c = 1; c <= vt.cols(); ++c) {
      if (vt.shown(r, c).underline) cells.emplace_back(r, c);
    }
  }
  return cells;
}

enum class Look { Own, Recolored, Soft };

struct Terminal {
  const char* name;
  const char* term;
  std::string answers;  // to the start-up questions, as measured
  Look look;
};

const Terminal kTerminals[] = {
    {"xterm", "xterm", "\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;18;21;22c", Look::Recolored},
    {"urxvt", "rxvt-unicode-256color", "\x1b[>85;95;0c\x1b[?1;2c", Look::Soft},
    {"st", "st-256color", "\x1b[?6c", Look::Soft},
    {"PuTTY", "xterm", "\x1b[>0;136;0c\x1b[?6c", Look::Own},
};

// The driver's editor (the prompt "> " on row 5, typed in grey on black) in
// its own process group, as a job of a shell.
class EditorRun {
 public:
  explicit EditorRun(const Terminal& terminal)
      : app_({kDriver, "--pid", pidFile(), "--dir", dir_.path(), "--own-group", "editor"},
             {std::string("TERM=") + terminal.term, "LANG=C.UTF-8"}, dir_.path(), options()) {}

  PtyProcess& app() { return app_; }
  const VtScreen& screen() const { return app_.screen(); }
  // The script's own process, which the signals are sent to.
  std::optional<pid_t> pid() {
    app_.readUntil([&] { return readFile(pidFile()).has_value(); });
    const auto text = readFile(pidFile());
    if (!text) return std::nullopt;
    return static_cast<pid_t>(std::stol(*text));
  }

 private:
  std::string pidFile() const { return (fs::path(dir_.path()) / "pid").string(); }
  static PtyOptions options() {
    PtyOptions o;
    o.keepOutput = true;
    return o;
  }
  TempDirectory dir_{"zank-cursor"};
  PtyProcess app_;
};

// The cursor as the look has it, at (row, col) of the prompt: the
// terminal's own shown there (in the grey of the blank under it where
// recoloured), or hidden with that cell alone underlined.
bool cursorShownAt(const VtScreen& vt, Look look, int row, int col) {
  const bool placed = vt.row() == row && vt.col() == col;
  switch (look) {
    case Look::Own:
      return vt.cursorVisible() && placed && !vt.cursorColor();
    case Look::Recolored:
      return vt.cursorVisible() && placed && vt.cursorColor() == "#aaaaaa";
    case Look::Soft:
      return !vt.cursorVisible() && underlinedCells(vt) == std::vector<std::pair<int, int>>{{row, col}};
  }
  return false;
}

// What every way out leaves: the terminal's own cursor, shown, in its own
// colour, and no cell underlined.
void expectHandedBack(const VtScreen& vt) {
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.cursorColor(), std::nullopt);
  EXPECT_EQ(underlinedCells(vt), (std::vector<std::pair<int, int>>{}));
}

TEST(CursorLookEndToEnd, EachTerminalShowsTheEditorsCursorAndEveryWayOutPutsItsOwnBack) {
  struct WayOut {
    const char* name;
    std::function<void(EditorRun&, pid_t)> act;
    int status;
  };
  const WayOut ways[] = {
      {"normal end", [](EditorRun& r, pid_t) { r.app().send("\x7f\x7f" "quit\r"); }, 0},
      {"failure", [](EditorRun& r, pid_t) { r.app().send("\x7f\x7f" "fail\r"); }, 1},
      {"SIGTERM", [](EditorRun&, pid_t pid) { kill(pid, SIGTERM); }, 143},
      {"SIGHUP, the terminal still there", [](EditorRun&, pid_t pid) { kill(pid, SIGHUP); }, 129},
  };
  for (const Terminal& terminal : kTerminals) {
    for (const WayOut& way : ways) {
      SCOPED_TRACE(std::string(terminal.name) + ", " + way.name);
      EditorRun run(terminal);
      ASSERT_TRUE(run.app().launched());
      const auto pid = run.pid();
      ASSERT_TRUE(pid) << "no pid written";
      ASSERT_TRUE(run.app().readUntil([&] { return run.app().output().find("\x1b[c") != std::string::npos; }))
          << "not asked";
      ASSERT_TRUE(run.app().send(terminal.answers));
      EXPECT_TRUE(run.app().readUntil([&] { return cursorShownAt(run.screen(), terminal.look, 5, 3); }))
          << "cursor at " << run.screen().row() << "," << run.screen().col();
      // It follows the typing.
      ASSERT_TRUE(run.app().send("ab"));
      EXPECT_TRUE(run.app().readUntil([&] { return cursorShownAt(run.screen(), terminal.look, 5, 5); }));
      way.act(run, *pid);
      EXPECT_EQ(run.app().wait(), way.status);
      expectHandedBack(run.screen());
      if (terminal.look != Look::Recolored) {
        EXPECT_EQ(run.screen().cursorColorSets() + run.screen().cursorColorResets(), 0)
            << "a cursor colour sent to a terminal that keeps it or is not known to reset it";
      }
    }
  }
}

TEST(CursorLookEndToEnd, ASuspendHandsTheCursorBackAndTheContinueTakesItAgain) {
  for (const Terminal& terminal : kTerminals) {
    SCOPED_TRACE(terminal.name);
    EditorRun run(terminal);
    ASSERT_TRUE(run.app().launched());
    const auto pid = run.pid();
    ASSERT_TRUE(pid) << "no pid written";
    ASSERT_TRUE(run.app().readUntil([&] { return run.app().output().find("\x1b[c") != std::string::npos; }));
    ASSERT_TRUE(run.app().send(terminal.answers + "ha"));
    ASSERT_TRUE(run.app().readUntil([&] { return cursorShownAt(run.screen(), terminal.look, 5, 5); }));

    kill(*pid, SIGTSTP);
    EXPECT_TRUE(run.app().readUntil([&] { return processState(*pid) == 'T'; }));
    run.app().readAvailable();
    expectHandedBack(run.screen());

    // The picture, cursor and all, stays on the terminal while stopped: taken
    // again is known by the take-over sequence written after the continue.
    const std::size_t mark = run.app().output().size();
    kill(*pid, SIGCONT);
    EXPECT_TRUE(run.app().readUntil([&] {
      return run.app().output().find("\x1b[?7l", mark) != std::string::npos &&
             cursorShownAt(run.screen(), terminal.look, 5, 5);
    })) << "not taken again";
    ASSERT_TRUE(run.app().send("lt\r"));
    EXPECT_TRUE(run.app().readUntil([&] { return run.screen().rowText(7).starts_with("GOT 1 [halt]"); }));
    ASSERT_TRUE(run.app().send("quit\r"));
    EXPECT_EQ(run.app().wait(), 0);
    expectHandedBack(run.screen());
  }
}

}  // namespace
