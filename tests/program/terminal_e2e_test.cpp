// The terminal layer end to end in a real terminal (tmux): a small driver
// program of the project's runs console scripts on it, started from a shell
// that records the terminal settings before and after.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "support/temp_directory.h"
#include "support/syscall_probe.h"
#include "support/tmux_pane.h"

namespace {

using e2e::runProgram;
using e2e::shellQuote;
using e2e::TmuxPane;

namespace fs = std::filesystem;

// The name is appended with nothing between, so ZANK_TOOL_DIR has to end in a slash.
const std::string kDriver = std::string(ZANK_TOOL_DIR) + "terminal_driver";
// A terminal that says nothing of 256 or 24-bit colour, in a UTF-8 locale.
const std::string kPlainTerminal = "env -u COLORTERM TERM=screen LC_ALL=C.UTF-8 LANG=C.UTF-8";

// A file that cannot be opened gives nullopt, an empty one an empty string. The polling waits rely
// on the difference: nullopt means "not there yet".
std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Cuts only newlines and spaces at the end: the newline of a status file, the padding of a screen
// row. Leading spaces stay, so columns still count from the left edge.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The state letter from /proc/<pid>/stat. The process name stands there in parentheses and may
// itself hold spaces or parentheses, so the search is for the last ')': in "123 (a) b) T 1" the
// letter two places after it is T, stopped. '?' stands for a process that is gone or a line cut
// short.
char processState(pid_t pid) {
  const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return '?';
  const auto close = stat->rfind(')');
  return close == std::string::npos || close + 2 >= stat->size() ? '?' : (*stat)[close + 2];
}

// Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH counts as gone: a
// refusal for lack of permission means it is still there, and so is a dead process its parent has
// not yet collected.
bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// A run of the driver in a shell that keeps the settings of the terminal
// before and after it, then reads a line back (so the shell's terminal can
// be tried) and prints it.
class DriverRun {
 public:
  // The semicolons, unlike the && inside each record, let the script go on whatever the driver's
  // exit status, so "after" is written for failures and signals too. The final sleep keeps the
  // pane open, with its screen, cursor and modes still there to be examined.
  DriverRun(const std::string& mode, const std::string& environment = kPlainTerminal, const std::string& flags = "",
            int cols = 80, int rows = 25) {
    const std::string d = dir_.string();
    // Each record is written aside and renamed, so a test never reads it half written.
    const std::string script = "stty -g > " + d + "/part && mv " + d + "/part " + d + "/before; " + environment + " " +
                               kDriver + " --pid " + d + "/pid --status " + d + "/status --dir " + d + " " + flags +
                               " " + mode + "; stty -g > " + d + "/part && mv " + d + "/part " + d +
                               "/after; read line; printf 'AFTER[%s]' \"$line\"; exec sleep 600";
    // Quoted as a whole, the script is one argument of sh -c, so $line is expanded by the inner
    // shell after its read, not earlier.
    tmux_ = std::make_unique<TmuxPane>(cols, rows, "sh -c " + shellQuote(script));
  }
  // The pane goes first, then a driver that outlived it is killed. The pid file can still be read
  // here because temp_ is destroyed only after this body.
  ~DriverRun() {
    tmux_.reset();
    if (const auto p = pid()) kill(*p, SIGKILL);
  }

  TmuxPane& tmux() { return *tmux_; }
  const fs::path& dir() const { return dir_; }

  // An empty file counts as no pid yet, since std::stol would throw on it.
  std::optional<pid_t> pid() const {
    const auto text = readFile(dir_ / "pid");
    if (!text || text->empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(*text));
  }
  // Waits for the text and then for the pid file, as either may come first. Tests dereference
  // pid() without a check, so they must have passed this wait.
  bool waitReady(const std::string& text) {
    return tmux_->started() && tmux_->waitForText(text) && TmuxPane::waitUntil([&] { return pid().has_value(); });
  }
  // "after" is renamed into place only once the driver has ended, so waiting for it first means
  // that settingsAfter() can be read when this returns. If the wait gives up, the nullopt result
  // compares unequal to every expected status.
  std::optional<std::string> waitStatus() {
    std::optional<std::string> status;
    TmuxPane::waitUntil([&] {
      if (!readFile(dir_ / "after")) return false;
      status = readFile(dir_ / "status");
      return status.has_value();
    });
    return status ? std::optional(trimmed(*status)) : std::nullopt;
  }
  // The shell makes this record before it starts the driver, so it is there once waitReady() has
  // succeeded; settingsAfter() needs waitStatus() first.
  std::string settingsBefore() const { return readFile(dir_ / "before").value_or("none"); }
  std::string settingsAfter() const { return readFile(dir_ / "after").value_or("none"); }
  // The terminal's settings right now, as stty sees them.
  std::string settingsNow() const { return runProgram({"stty", "-g", "-F", tmux_->format("#{pane_tty}")}); }
  // Every name in the directory, the script's own records included. "part" is absent once both
  // records have been renamed.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }

 private:
  // The order of these members matters: dir_ is initialised from temp_, and temp_, declared first,
  // is destroyed last, after the pane that uses the directory.
  TempDirectory temp_{"zank-e2e"};
  fs::path dir_ = temp_.path();
  std::unique_ptr<TmuxPane> tmux_;
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would run on.
#define REQUIRE_TMUX() \
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed"

// After the program: the settings of before, a visible cursor where the
// console left it, autowrap on, default colours, and a shell whose terminal
// echoes a typed line.
void expectTerminalHandedBack(DriverRun& run, int cursorRow, int cursorCol) {
  TmuxPane& tmux = run.tmux();
  // Both records must exist, so call this after waitStatus().
  EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.format("#{wrap_flag}"), "1");
  // tmux counts the cursor from 0, the arguments from 1: row 10, column 4 is "9,3". This has to
  // come before the typing below, which moves the cursor.
  EXPECT_EQ(tmux.format("#{cursor_y},#{cursor_x}"),
            std::to_string(cursorRow - 1) + "," + std::to_string(cursorCol - 1));
  // The script's read takes this line and prints it back inside AFTER[...]. Waiting for the
  // brackets keeps the mere echo of the typed text from passing.
  tmux.type("echo-check");
  tmux.keys({"Enter"});
  EXPECT_TRUE(tmux.waitForText("AFTER[echo-check]"));
  const std::string coloured = tmux.capture(true);
  const auto after = coloured.find("AFTER[echo-check]");
  ASSERT_NE(after, std::string::npos);
  const auto lineStart = coloured.rfind('\n', after);
  // When the text is on the first captured line, rfind gives npos, and npos + 1 wraps to 0, so the
  // slice starts at the beginning of the capture.
  const std::string before = coloured.substr(lineStart + 1, after - lineStart - 1);
  // Nothing but default attributes before the shell's text on its line.
  for (std::size_t at = before.find("\x1b["); at != std::string::npos; at = before.find("\x1b[", at + 1)) {
    const auto end = before.find('m', at);
    ASSERT_NE(end, std::string::npos) << before;
    // The parameters between "[" and "m": "39;49" is checked as 39 and then 49. An empty list,
    // which also means reset, gives no pass of the loop and is accepted.
    std::stringstream params(before.substr(at + 2, end - at - 2));
    for (std::string p; std::getline(params, p, ';');) {
      EXPECT_TRUE(p == "0" || p == "39" || p == "49") << "attribute " << p << " still on";
    }
  }
}

TEST(TerminalEndToEnd, EveryWayOutGivesTheShellAWorkingTerminal) {
  REQUIRE_TMUX();
  struct WayOut {
    const char* name;
    std::function<void(DriverRun&)> act;
    std::string status;
    int cursorRow, cursorCol;  // where the console left it (column 0: after the text of that row)
    bool fileKept;
  };
  // A death by signal is reported as 128 plus its number: 15 gives 143 for SIGTERM, 1 gives 129
  // for SIGHUP. SIGINT is the exception, ending with 0 just as the break key does.
  const WayOut ways[] = {
      {"normal end", [](DriverRun& r) { r.tmux().type("quit"), r.tmux().keys({"Enter"}); }, "0", 10, 4, true},
      {"break key", [](DriverRun& r) { r.tmux().keys({"C-c"}); }, "0", 5, 3, false},
      {"SIGINT from outside", [](DriverRun& r) { kill(*r.pid(), SIGINT); }, "0", 5, 3, false},
      {"SIGTERM", [](DriverRun& r) { kill(*r.pid(), SIGTERM); }, "143", 5, 3, false},
      {"SIGHUP", [](DriverRun& r) { kill(*r.pid(), SIGHUP); }, "129", 5, 3, false},
      {"failure line", [](DriverRun& r) { r.tmux().type("fail"), r.tmux().keys({"Enter"}); }, "1", 9, 0, false},
  };
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    DriverRun run("editor");
    ASSERT_TRUE(run.waitReady("DRIVER READY"));
    // The prompt must be up before acting: the interrupted cases expect the cursor right behind ">
    // ", at row 5, column 3.
    ASSERT_TRUE(run.tmux().waitForRow(5, "> "));
    way.act(run);
    EXPECT_EQ(run.waitStatus(), way.status);
    const std::string lastRow = trimmed(run.tmux().row(way.cursorRow));
    if (way.status == "1") {
      // The fixed part is 20 characters long, its last one a space; only digits may follow.
      // Without digits, trimming would have removed that space and this comparison would fail.
      EXPECT_EQ(lastRow.substr(0, 20), "Error 5 at pgm-ctr: ");
      EXPECT_EQ(lastRow.find_first_not_of("0123456789", 20), std::string::npos) << lastRow;
    }
    // Column 0 is worked out from the text: 20 characters and a four-digit number put the cursor
    // in column 25.
    expectTerminalHandedBack(run, way.cursorRow,
                             way.cursorCol != 0 ? way.cursorCol : static_cast<int>(lastRow.size()) + 1);
    std::set<std::string> expected = {"after", "before", "pid", "status"};
    if (way.fileKept) expected.insert("ZANK-APP.TST");
    EXPECT_EQ(run.files(), expected) << "an unfinished file left behind, or a finished one lost";
  }
}

TEST(TerminalEndToEnd, KillingThePaneEndsTheRunAsAHangUp) {
  REQUIRE_TMUX();
  const TempDirectory temp("zank-e2e");
  const fs::path dir = temp.path();
  {
    // No recording shell here: the driver is the pane's own command, so closing the pane hangs up
    // on it directly. The status file is then the only witness of how it ended.
    TmuxPane tmux(80, 25,
                  kPlainTerminal + " " + kDriver + " --pid " + dir.string() + "/pid --status " + dir.string() +
                      "/status --dir " + dir.string() + " editor");
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.waitForText("DRIVER READY"));
    const auto pidText = readFile(dir / "pid");
    ASSERT_TRUE(pidText);
    const pid_t pid = static_cast<pid_t>(std::stol(*pidText));
    tmux.killPane();
    EXPECT_TRUE(TmuxPane::waitUntil([&] { return processGone(pid); }));
    EXPECT_TRUE(TmuxPane::waitUntil([&] { return readFile(dir / "status").has_value(); }));
  }
  EXPECT_EQ(trimmed(readFile(dir / "status").value_or("")), "129");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  // Neither "before" nor "after", as no shell wrote them, and no ZANK-APP.TST, as the run was cut
  // off.
  EXPECT_EQ(names, (std::set<std::string>{"pid", "status"}));
}

TEST(TerminalEndToEnd, ResizingShowsANoticeAndBringsThePictureBack) {
  REQUIRE_TMUX();
  DriverRun run("editor");
  ASSERT_TRUE(run.waitReady("DRIVER READY"));
  TmuxPane& tmux = run.tmux();
  tmux.resize(60, 20);
  EXPECT_TRUE(tmux.waitForRow(1, "Please make this window at least 80x24 (it is 60x20)."));
  tmux.type("abc");  // typed while the notice shows
  tmux.resize(80, 25);
  EXPECT_TRUE(tmux.waitForRow(5, "> abc"));
  EXPECT_EQ(tmux.row(1).substr(0, 12), "DRIVER READY");
  EXPECT_EQ(tmux.row(25).substr(0, 5), "ROW25");
  // Exactly the smallest size the notice allows, so the picture must show, short of its row 25.
  tmux.resize(80, 24);  // the common default: rows 1-24
  EXPECT_TRUE(tmux.waitForRow(24, "ROW24"));
  EXPECT_EQ(tmux.row(1).substr(0, 12), "DRIVER READY");
  EXPECT_EQ(tmux.row(5).substr(0, 5), "> abc");
  // A larger window: whatever stands beyond the model goes with the next repaint.
  tmux.resize(100, 30);
  ASSERT_TRUE(TmuxPane::waitUntil([&] { return tmux.format("#{pane_width}x#{pane_height}") == "100x30"; }));
  // The program's repaint for this size must be over before the junk is
  // written, or it would wipe the junk before the test looks.
  if (const auto pid = run.pid(); pid && canSeeSyscalls(*pid)) {
    ASSERT_TRUE(TmuxPane::waitUntil([&] { return noSignalPending(*pid) && asleepInPollForever(*pid); }));
  }
  {
    // Written straight to the pane's device, behind the program's back. Column 90 and row 28 lie
    // outside its 80x25 picture.
    std::ofstream tty(tmux.format("#{pane_tty}"));
    tty << "\x1b[1;90HJUNK1\x1b[28;1HJUNK2" << std::flush;
  }
  ASSERT_TRUE(TmuxPane::waitUntil([&] { return tmux.row(28).rfind("JUNK2", 0) == 0; }));
  // One row less, yet row 28 still exists: if it is blank, the repaint cleared it and not the
  // cropping of the window.
  tmux.resize(100, 29);
  EXPECT_TRUE(
      TmuxPane::waitUntil([&] { return trimmed(tmux.row(1)) == "DRIVER READY" && trimmed(tmux.row(28)).empty(); }));
  EXPECT_EQ(tmux.row(25).substr(0, 5), "ROW25");
  tmux.keys({"Enter"});
  EXPECT_TRUE(tmux.waitForRow(7, "GOT 1 [abc]"));
  tmux.keys({"C-c"});
  EXPECT_EQ(run.waitStatus(), "0");
}

TEST(TerminalEndToEnd, SuspendWithKillTstpAndResumeWithKillCont) {
  REQUIRE_TMUX();
  DriverRun run("editor", kPlainTerminal, "--own-group");
  ASSERT_TRUE(run.waitReady("DRIVER READY"));
  TmuxPane& tmux = run.tmux();
  tmux.type("hal");
  ASSERT_TRUE(tmux.waitForRow(5, "> hal"));
  const pid_t pid = *run.pid();
  const std::string rawSettings = run.settingsNow();
  // If the program had not changed the settings, the comparisons after the stop and the resume
  // would prove nothing.
  EXPECT_NE(rawSettings, run.settingsBefore());

  kill(pid, SIGTSTP);
  // Once the process is stopped it can change nothing more, so the settings and modes read below
  // are what the shell would get.
  EXPECT_TRUE(TmuxPane::waitUntil([&] { return processState(pid) == 'T'; }));
  EXPECT_EQ(run.settingsNow(), run.settingsBefore());
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.format("#{wrap_flag}"), "1");
  // Something else uses the terminal meanwhile.
  {
    std::ofstream tty(tmux.format("#{pane_tty}"));
    // Clears the driver's picture, so "DRIVER READY" on row 1 after SIGCONT can only come from a
    // redraw.
    tty << "\x1b[2J\x1b[HSOMETHING ELSE" << std::flush;
  }
  ASSERT_TRUE(tmux.waitForRow(1, "SOMETHING ELSE"));

  kill(pid, SIGCONT);
  EXPECT_TRUE(tmux.waitForRow(1, "DRIVER READY"));
  EXPECT_TRUE(tmux.waitForRow(5, "> hal"));  // the half-typed answer is still there
  EXPECT_TRUE(TmuxPane::waitUntil([&] { return run.settingsNow() == rawSettings; }));
  EXPECT_EQ(tmux.format("#{wrap_flag}"), "0");
  tmux.type("f");
  tmux.keys({"Enter"});
  EXPECT_TRUE(tmux.waitForRow(7, "GOT 1 [half]"));
  tmux.keys({"C-c"});
  EXPECT_EQ(run.waitStatus(), "0");
  EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
}

TEST(TerminalEndToEnd, CtrlZStopsTheJobAndItCarriesOnAfterwards) {
  REQUIRE_TMUX();
  DriverRun run("editor", kPlainTerminal, "--own-group");
  ASSERT_TRUE(run.waitReady("DRIVER READY"));
  TmuxPane& tmux = run.tmux();
  tmux.type("ab");
  ASSERT_TRUE(tmux.waitForRow(5, "> ab"));
  const pid_t pid = *run.pid();
  tmux.keys({"C-z"});
  EXPECT_TRUE(TmuxPane::waitUntil([&] { return processState(pid) == 'T'; }));
  EXPECT_EQ(run.settingsNow(), run.settingsBefore());
  kill(pid, SIGCONT);
  // Enter has to wait until the program has its own settings back; sent earlier, it would meet the
  // terminal still in the shell's mode.
  EXPECT_TRUE(TmuxPane::waitUntil([&] { return run.settingsNow() != run.settingsBefore(); }));
  tmux.keys({"Enter"});
  EXPECT_TRUE(tmux.waitForRow(7, "GOT 1 [ab]"));  // Ctrl+Z was never a key
  tmux.keys({"C-c"});
  EXPECT_EQ(run.waitStatus(), "0");
}

TEST(TerminalEndToEnd, KeysOfTheTerminalArriveAsPcKeyValues) {
  REQUIRE_TMUX();
  DriverRun run("keys");
  ASSERT_TRUE(run.waitReady("KEYS READY"));
  TmuxPane& tmux = run.tmux();
  // A literal entry is typed as text, the others are tmux key names. Keys without a character
  // arrive as 00 and a second byte, characters as their one CP437 byte (é is 82). ♪ arrives as 3F,
  // a question mark.
  const struct {
    std::string key;
    bool literal;
    std::string value;
  } cases[] = {
      {"Up", false, "00 48"},   {"Down", false, "00 50"}, {"Left", false, "00 4B"},  {"Right", false, "00 4D"},
      {"Home", false, "00 47"}, {"End", false, "00 4F"},  {"PPage", false, "00 49"}, {"NPage", false, "00 51"},
      {"IC", false, "00 52"},   {"DC", false, "00 53"},   {"F1", false, "00 3B"},    {"F5", false, "00 3F"},
      {"F10", false, "00 44"},  {"F12", false, "00 86"},  {"C-Up", false, "00 8D"},  {"S-F1", false, "00 54"},
      {"BTab", false, "00 0F"}, {"BSpace", false, "08"},  {"Enter", false, "0D"},    {"Tab", false, "09"},
      {"Escape", false, "1B"},  {"é", true, "82"},        {"½", true, "AB"},         {"α", true, "E0"},
      {"♪", true, "3F"},        {"x", true, "78"},
  };
  int count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    if (c.literal) {
      tmux.type(c.key);
    } else {
      tmux.keys({c.key});
    }
    ++count;
    // The count tells that this key has been handled, even if its value equalled the last one. Row
    // 3 is then read once, without a wait of its own.
    EXPECT_TRUE(TmuxPane::waitUntil([&] { return trimmed(tmux.row(4)) == "COUNT " + std::to_string(count); }));
    EXPECT_EQ(trimmed(tmux.row(3)), "KEY " + c.value);
  }
  tmux.type("q");
  EXPECT_EQ(run.waitStatus(), "0");
}

TEST(TerminalEndToEnd, GlyphsAndSixteenColoursAsThePcShowsThem) {
  REQUIRE_TMUX();
  // Inside tmux the program would blink itself; here the blink attribute is seen.
  DriverRun run("colors", kPlainTerminal + " ZANK_APP_BLINK=terminal");
  ASSERT_TRUE(run.waitReady("COLORS READY"));
  TmuxPane& tmux = run.tmux();
  // The length is taken from the same literal because substr counts bytes, and each of these
  // glyphs takes several in UTF-8.
  EXPECT_EQ(tmux.row(5).substr(0, std::string(" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !").size()),
            " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !");
  EXPECT_NE(tmux.row(6).find("xyz{|}~⌂"), std::string::npos);
  EXPECT_NE(tmux.row(7).find("½¼¡«»░▒▓│┤"), std::string::npos);
  EXPECT_NE(tmux.row(8).find("╔╩╦╠═╬"), std::string::npos);
  EXPECT_NE(tmux.row(8).find("█▄▌▐▀αßΓπ"), std::string::npos);
  const std::string coloured = tmux.capture(true);
  // PC blue, brown, dark grey, light red, yellow: the red/blue swap.
  EXPECT_NE(coloured.find("\x1b[34m\x1b[40mB"), std::string::npos) << coloured.substr(0, 400);
  EXPECT_NE(coloured.find("\x1b[31mE"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[33mG"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[90mI"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[94mJ"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[93mO"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[5m\x1b[91mBLINK"), std::string::npos);
  tmux.keys({"Enter"});
  EXPECT_EQ(run.waitStatus(), "0");
}

TEST(TerminalEndToEnd, TrueColourTerminalsGetTheExactPcPalette) {
  REQUIRE_TMUX();
  DriverRun run("colors", "env COLORTERM=truecolor TERM=xterm-256color LC_ALL=C.UTF-8");
  ASSERT_TRUE(run.waitReady("COLORS READY"));
  const std::string coloured = run.tmux().capture(true);
  EXPECT_NE(coloured.find("\x1b[38;2;170;85;0mG"), std::string::npos) << "brown is #AA5500";
  EXPECT_NE(coloured.find("\x1b[38;2;85;85;85mI"), std::string::npos) << "dark grey is #555555";
  EXPECT_NE(coloured.find("\x1b[48;2;170;85;0m "), std::string::npos) << "brown background";
  run.tmux().keys({"Enter"});
  EXPECT_EQ(run.waitStatus(), "0");
}

TEST(TerminalEndToEnd, TwoHundredFiftySixColourTerminalsGetTheNearestEntries) {
  REQUIRE_TMUX();
  // COLORTERM is removed because one inherited from the environment of the test could announce
  // 24-bit colour.
  DriverRun run("colors", "env -u COLORTERM TERM=xterm-256color LC_ALL=C.UTF-8");
  ASSERT_TRUE(run.waitReady("COLORS READY"));
  const std::string coloured = run.tmux().capture(true);
  // Entry 130 is 16 + 36*3 + 6*1 + 0 in the colour cube, that is 175,95,0, close to the PC's
  // 170,85,0.
  EXPECT_NE(coloured.find("\x1b[38;5;130mG"), std::string::npos) << "brown";
  // Entry 240 lies on the grey ramp at 8 + 10*(240 - 232) = 88, nearer to 85 than the cube's grey
  // of 95.
  EXPECT_NE(coloured.find("\x1b[38;5;240mI"), std::string::npos) << "dark grey";
  run.tmux().keys({"Enter"});
  EXPECT_EQ(run.waitStatus(), "0");
}

}  // namespace
