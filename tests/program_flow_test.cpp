#include "navigation/program_flow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/identity.h"
#include "fake_terminal.h"
#include "screen_picture.h"

namespace {

const Key kEnter = keys::Enter;

bool menuShownWithAboutSelected(const Screen& screen) {
  return cellText(screen, 18, 10, 15) == "MoRe aBouT ZaNK" && commonAttribute(screen, 18, 10, 15) == 0x0A &&
         cellText(screen, 18, 30, 21) == "STaRT THe aPPLiCaTioN" && commonAttribute(screen, 18, 30, 21) == 0x08 &&
         cellText(screen, 18, 57, 16) == "eXiT PReMaTuReLY" && commonAttribute(screen, 18, 57, 16) == 0x08;
}

std::string repeated(std::string_view glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

// The title's frame is on the screen (its white top row and panel rim).
bool titleFrameShown(const Screen& screen) {
  return cellTextUtf8(screen, 2, 5, 73) == repeated("▄", 73) && commonAttribute(screen, 2, 5, 73) == 0x0F &&
         commonAttribute(screen, 3, 7, 69) == 0x78;
}

TEST(ProgramFlow, TitlePromptIsDrawnUnderTheTitleAndErasedByTheKey) {
  FakeTerminal terminal;
  terminal.then({kEnter});
  const RunResult r = runWholeProgram(terminal);
  ASSERT_EQ(r.exitStatus, kScriptExhausted);

  const Screen waiting = lastFrameShowing(terminal, 20, 33, "hIt·eNTeR·oR·dIe");
  EXPECT_TRUE(titleFrameShown(waiting));
  // g green text, L blinking light-green dots; the title and author lines show.
  expectPicture(waiting, 20, {"                                hIt·eNTeR·oR·dIe"},
                {"                                gggLgggggLggLggg"}, {{'g', 0x02}, {'L', 0x8A}});
  EXPECT_EQ(cellText(waiting, 17, 25, static_cast<int>(programTitle.size())), programTitle);
  EXPECT_EQ(cellText(waiting, 18, 35, 9), "coded by ");
  EXPECT_FALSE(menuShownWithAboutSelected(waiting));

  // After the key: the prompt black on black, the menu over the blanked lines.
  EXPECT_EQ(cellText(r.screen, 20, 33, 16), "HIT ENTER OR DIE");
  EXPECT_EQ(commonAttribute(r.screen, 20, 33, 16), 0x00);
  EXPECT_EQ(commonAttribute(r.screen, 17, 13, 46), 0x00);
  EXPECT_TRUE(titleFrameShown(r.screen));
  EXPECT_TRUE(menuShownWithAboutSelected(r.screen));
}

TEST(ProgramFlow, AboutAndBackRedrawsTheTitleWithoutAPrompt) {
  FakeTerminal terminal;
  terminal.then({kEnter}).then({kEnter}).then({Key::character('k')});
  const RunResult r = runWholeProgram(terminal);
  ASSERT_EQ(r.exitStatus, kScriptExhausted);
  // The about screen came up with its own prompt.
  lastFrameShowing(terminal, 23, 30, "hIt·eNTeR·oR·dIe");

  // Back: the whole title again, no prompt (not even an erased one), the menu
  // with About selected, answering at once.
  EXPECT_TRUE(titleFrameShown(r.screen));
  EXPECT_EQ(cellText(r.screen, 20, 1, 80), std::string(80, ' '));
  EXPECT_EQ(cellText(r.screen, 23, 1, 80), std::string(80, ' '));
  EXPECT_EQ(commonAttribute(r.screen, 17, 13, 46), 0x00);
  EXPECT_TRUE(menuShownWithAboutSelected(r.screen));
  EXPECT_EQ(r.screen.row(), 19);
  EXPECT_EQ(r.screen.col(), 1);

  FakeTerminal again;
  again.then({kEnter}).then({kEnter}).then({kEnter}).then({keys::Right});
  const RunResult moved = runWholeProgram(again);
  EXPECT_EQ(commonAttribute(moved.screen, 18, 30, 21), 0x0A) << "the first key after the return acts";
}

TEST(ProgramFlow, ExitShowsTheCreditsAndEndsWithoutWaiting) {
  const std::vector<std::vector<Key>> scripts[] = {
      {{kEnter}, {keys::Left}, {kEnter}},
      {{kEnter}, {keys::Right}, {keys::Right}, {kEnter}},
      {{kEnter}, {kEnter}, {kEnter}, {keys::Left}, {kEnter}},  // by way of the about screen
  };
  for (const auto& script : scripts) {
    FakeTerminal terminal;
    for (const auto& batch : script) terminal.then(batch);
    const RunResult r = runWholeProgram(terminal);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(terminal.scriptDone());
    EXPECT_EQ(terminal.blockingReads, static_cast<int>(script.size())) << "no wait after Enter on the exit item";
    EXPECT_TRUE(terminal.restored);
    // The credits, alone on the screen, and the cursor below the greetings.
    EXPECT_EQ(cellTextUtf8(r.screen, 2, 20, 4), "──══");
    EXPECT_EQ(cellText(r.screen, 9, 7, 9), "Greetz to");
    for (int row : {12, 17, 18, 20, 23}) EXPECT_EQ(cellText(r.screen, row, 1, 80), std::string(80, ' ')) << row;
    EXPECT_EQ(r.screen.row(), 11);
    EXPECT_EQ(r.screen.col(), 1);
  }
}

TEST(ProgramFlow, StartApplicationComesBackToTheMainMenuWithAboutSelected) {
  // Enter on the second item opens the role menu over its backdrop; Esc there
  // (a key the main menu ignores, should it read it) leads back here.
  FakeTerminal terminal;
  terminal.then({kEnter}).then({keys::Right}).then({kEnter}).then({keys::Esc});
  const RunResult r = runWholeProgram(terminal);
  ASSERT_EQ(r.exitStatus, kScriptExhausted);
  EXPECT_TRUE(terminal.scriptDone());
  EXPECT_TRUE(titleFrameShown(r.screen));
  EXPECT_EQ(cellText(r.screen, 20, 1, 80), std::string(80, ' '));
  EXPECT_TRUE(menuShownWithAboutSelected(r.screen));
}

TEST(ProgramFlow, BreakEndsTheRunWhereverItWaits) {
  struct Case {
    const char* where;
    std::function<void(FakeTerminal&)> script;
    std::function<bool(const Screen&)> shown;
  };
  const Case cases[] = {
      {"before the first screen", [](FakeTerminal& t) { t.breakNow(); },
       [](const Screen& s) { return cellText(s, 2, 1, 80) == std::string(80, ' '); }},
      {"at the title prompt", [](FakeTerminal& t) { t.thenBreak(); },
       [](const Screen& s) {
         return cellTextUtf8(s, 20, 33, 16) == "hIt·eNTeR·oR·dIe" && cellText(s, 18, 35, 9) == "coded by ";
       }},
      {"at the about prompt", [](FakeTerminal& t) { t.then({kEnter}).then({kEnter}).thenBreak(); },
       [](const Screen& s) { return cellTextUtf8(s, 23, 30, 16) == "hIt·eNTeR·oR·dIe"; }},
      {"typed with the title prompt's key", [](FakeTerminal& t) { t.thenBreak({kEnter}); },
       [](const Screen& s) { return cellTextUtf8(s, 20, 33, 16) == "hIt·eNTeR·oR·dIe"; }},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    c.script(terminal);
    const RunResult r = runWholeProgram(terminal);
    EXPECT_EQ(r.exitStatus, 0) << c.where;
    EXPECT_TRUE(terminal.scriptDone()) << c.where;
    EXPECT_TRUE(terminal.restored) << c.where;
    EXPECT_TRUE(c.shown(r.screen)) << c.where << "\n" << cellTextUtf8(r.screen, 20, 1, 80);
  }
}

// Notes the frame address of every wait for a key, so a test can see
// whether the program's call depth grows from visit to visit.
class DepthProbe : public FakeTerminal {
 public:
  void readInput(Keyboard& keyboard, Wait wait) override {
    if (wait == Wait::ForKey) menuWaits.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    if (wait == Wait::ForKeyOrBreak)
      promptWaits.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    FakeTerminal::readInput(keyboard, wait);
  }
  std::vector<std::uintptr_t> menuWaits;
  std::vector<std::uintptr_t> promptWaits;
};

TEST(ProgramFlow, AThousandTripsToTheAboutScreenDoNotNest) {
  constexpr int kTrips = 1000;
  DepthProbe terminal;
  terminal.recordFrames = false;
  terminal.then({kEnter});
  for (int i = 0; i < kTrips; ++i) terminal.then({kEnter}).then({kEnter});
  terminal.then({keys::Left}).then({kEnter});
  const RunResult r = runWholeProgram(terminal);

  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(terminal.scriptDone());
  EXPECT_EQ(cellText(r.screen, 9, 7, 9), "Greetz to");
  // Every visit waits at the same depth: the main menu's idle waits, and the
  // about screen's prompt (the first prompt wait is the title's).
  ASSERT_EQ(terminal.menuWaits.size(), static_cast<std::size_t>(kTrips + 2));
  for (std::uintptr_t at : terminal.menuWaits) ASSERT_EQ(at, terminal.menuWaits.front());
  ASSERT_EQ(terminal.promptWaits.size(), static_cast<std::size_t>(kTrips + 1));
  for (std::size_t i = 2; i < terminal.promptWaits.size(); ++i)
    ASSERT_EQ(terminal.promptWaits[i], terminal.promptWaits[1]);
}

// The built program in a real terminal: tmux on a socket of its own.
class Tmux {
 public:
  Tmux() : socket_("zank-flow-" + std::to_string(getpid())) {}
  ~Tmux() { command("kill-server"); }

  static bool available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

  int command(const std::string& args, std::string* out = nullptr) {
    const std::string line = "tmux -L " + socket_ + " " + args + " 2>/dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      if (out != nullptr) out->append(buffer, got);
    }
    return pclose(pipe);
  }

  std::string screen() {
    std::string text;
    command("capture-pane -p -t flow", &text);
    return text;
  }

  // The pane with its colours as escape sequences.
  std::string styledScreen() {
    std::string text;
    command("capture-pane -p -e -t flow", &text);
    return text;
  }

  void keys(const std::string& keys) { command("send-keys -t flow " + keys); }

  // Polls the pane until `wanted` holds; the limit only guards a hang.
  bool waitFor(const std::function<bool(const std::string&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (wanted(screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool waitForText(const std::string& text) {
    return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

 private:
  std::string socket_;
};

// The state letter and the count of voluntary sleeps of process `pid`, or
// an empty state when it is gone.
std::pair<std::string, std::string> sleepState(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line, state, sleeps;
  while (std::getline(status, line)) {
    if (line.rfind("State:", 0) == 0) state = line.substr(line.find_first_not_of(" \t", 6), 1);
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sleeps = line.substr(24);
  }
  return {state, sleeps};
}

// Polls until the program has gone to sleep waiting for input and stays
// asleep: a menu drops a key that arrives while it is still drawing.
bool waitUntilAsleep(const std::string& pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto before = sleepState(pid);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto now = sleepState(pid);
    if (now.first == "S" && now == before) return true;
    before = now;
  }
  return false;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(ProgramFlowInTmux, TitleMenuAboutAndBackThenExitLeavesTheCreditsAndAUsableShell) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zank-flow-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  struct RemoveAfter {
    std::filesystem::path dir;
    ~RemoveAfter() { std::filesystem::remove_all(dir); }
  } removeAfter{dir};
  Tmux tmux;
  const std::string shell = "env -i PATH=/usr/bin:/bin TERM=xterm-256color PS1='$ ' sh";
  ASSERT_EQ(tmux.command("new-session -d -s flow -x 80 -y 25 -c " + dir.string() + " \"" + shell + "\""), 0);
  ASSERT_TRUE(tmux.waitForText("$"));
  // The program's process id, written by the shell that becomes it.
  const std::string pidFile = (dir / "pid").string();
  tmux.keys("'sh -c \"echo \\$\\$ >" + pidFile + "; exec " + ZANK_APP_BINARY + "\"; echo ran-with-status-$?' Enter");

  ASSERT_TRUE(tmux.waitForText("hIt·eNTeR·oR·dIe")) << tmux.screen();
  std::string pid;
  std::ifstream(pidFile) >> pid;
  ASSERT_FALSE(pid.empty());
  EXPECT_NE(tmux.screen().find("coded by " + std::string(authorHandle)), std::string::npos);
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitForText("MoRe aBouT ZaNK")) << tmux.screen();
  ASSERT_TRUE(waitUntilAsleep(pid));
  EXPECT_EQ(tmux.screen().find("hIt·eNTeR·oR·dIe"), std::string::npos);
  EXPECT_EQ(tmux.screen().find("coded by"), std::string::npos);

  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitFor([](const std::string& s) {
    return s.find("hIt·eNTeR·oR·dIe") != std::string::npos && s.find("ZaNK") != std::string::npos &&
           s.find("MoRe aBouT ZaNK") == std::string::npos;
  })) << tmux.screen();
  EXPECT_EQ(lines(tmux.screen()).at(22).find("hIt·eNTeR·oR·dIe"), 29u);

  tmux.keys("Space");
  ASSERT_TRUE(tmux.waitForText("MoRe aBouT ZaNK")) << tmux.screen();
  ASSERT_TRUE(waitUntilAsleep(pid));
  EXPECT_EQ(tmux.screen().find("hIt·eNTeR·oR·dIe"), std::string::npos);
  EXPECT_NE(tmux.screen().find(repeated("▀", 73)), std::string::npos) << "the title is drawn again";

  // The selected item's look, taken from About, then seen on Exit.
  const auto styleBefore = [](const std::string& styled, const std::string& label) {
    const std::size_t at = styled.find(label);
    const std::size_t escape = styled.rfind('\x1b', at);
    return at == std::string::npos || escape == std::string::npos ? std::string() : styled.substr(escape, at - escape);
  };
  const std::string selectedStyle = styleBefore(tmux.styledScreen(), "MoRe aBouT ZaNK");
  ASSERT_FALSE(selectedStyle.empty());
  tmux.keys("Left");
  ASSERT_TRUE(tmux.waitFor([&](const std::string&) {
    return styleBefore(tmux.styledScreen(), "eXiT PReMaTuReLY") == selectedStyle;
  })) << tmux.styledScreen();
  ASSERT_TRUE(waitUntilAsleep(pid));
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitForText("ran-with-status-0")) << tmux.screen();
  const std::vector<std::string> last = lines(tmux.screen());
  // The credits stay; the shell goes on from row 11, below the greetings.
  EXPECT_NE(last.at(1).find("C ∙ R ∙ e ∙ D ∙ i ∙ T ∙ Z"), std::string::npos) << tmux.screen();
  EXPECT_NE(last.at(8).find("Greetz to ─"), std::string::npos) << tmux.screen();
  EXPECT_EQ(last.at(10).rfind("ran-with-status-0", 0), 0u) << tmux.screen();

  // The terminal is usable again: typed text echoes and the shell runs it.
  tmux.keys("'echo sum-$((20+22))' Enter");
  EXPECT_TRUE(tmux.waitForText("sum-42")) << tmux.screen();
  EXPECT_NE(tmux.screen().find("echo sum-$((20+22))"), std::string::npos) << "typed keys echo again";
}

}  // namespace
