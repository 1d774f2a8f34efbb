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
#include "support/fake_terminal.h"
#include "support/whole_program.h"
#include "support/screen_picture.h"
#include "support/temp_directory.h"
#include "support/tmux_pane.h"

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

// The pane as text, and with its colours as escape sequences.
std::string screenOf(const e2e::TmuxPane& pane) { return pane.capture(); }
std::string styledScreenOf(const e2e::TmuxPane& pane) { return pane.capture(true); }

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
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  const TempDirectory temp("zank-flow");
  const std::filesystem::path dir = temp.path();
  const std::string shell = "env -i PATH=/usr/bin:/bin TERM=xterm-256color PS1='$ ' sh";
  e2e::TmuxPane tmux(80, 25, "cd " + e2e::shellQuote(dir.string()) + " && exec " + shell);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.waitForText("$"));
  // The program's process id, written by the shell that becomes it.
  const std::string pidFile = (dir / "pid").string();
  tmux.type("sh -c \"echo \\$\\$ >" + pidFile + "; exec " + ZANK_APP_BINARY + "\"; echo ran-with-status-$?");
  tmux.keys({"Enter"});

  ASSERT_TRUE(tmux.waitForText("hIt·eNTeR·oR·dIe")) << screenOf(tmux);
  std::string pid;
  std::ifstream(pidFile) >> pid;
  ASSERT_FALSE(pid.empty());
  EXPECT_NE(screenOf(tmux).find("coded by " + std::string(authorHandle)), std::string::npos);
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("MoRe aBouT ZaNK")) << screenOf(tmux);
  ASSERT_TRUE(waitUntilAsleep(pid));
  EXPECT_EQ(screenOf(tmux).find("hIt·eNTeR·oR·dIe"), std::string::npos);
  EXPECT_EQ(screenOf(tmux).find("coded by"), std::string::npos);

  tmux.keys({"Enter"});
  ASSERT_TRUE(e2e::TmuxPane::waitUntil([&] {
    const std::string s = screenOf(tmux);
    return s.find("hIt·eNTeR·oR·dIe") != std::string::npos && s.find("ZaNK") != std::string::npos &&
           s.find("MoRe aBouT ZaNK") == std::string::npos;
  })) << screenOf(tmux);
  EXPECT_EQ(lines(screenOf(tmux)).at(22).find("hIt·eNTeR·oR·dIe"), 29u);

  tmux.keys({"Space"});
  ASSERT_TRUE(tmux.waitForText("MoRe aBouT ZaNK")) << screenOf(tmux);
  ASSERT_TRUE(waitUntilAsleep(pid));
  EXPECT_EQ(screenOf(tmux).find("hIt·eNTeR·oR·dIe"), std::string::npos);
  EXPECT_NE(screenOf(tmux).find(repeated("▀", 73)), std::string::npos) << "the title is drawn again";

  // The selected item's look, taken from About, then seen on Exit.
  const auto styleBefore = [](const std::string& styled, const std::string& label) {
    const std::size_t at = styled.find(label);
    const std::size_t escape = styled.rfind('\x1b', at);
    return at == std::string::npos || escape == std::string::npos ? std::string() : styled.substr(escape, at - escape);
  };
  const std::string selectedStyle = styleBefore(styledScreenOf(tmux), "MoRe aBouT ZaNK");
  ASSERT_FALSE(selectedStyle.empty());
  tmux.keys({"Left"});
  ASSERT_TRUE(e2e::TmuxPane::waitUntil([&] {
    return styleBefore(styledScreenOf(tmux), "eXiT PReMaTuReLY") == selectedStyle;
  })) << styledScreenOf(tmux);
  ASSERT_TRUE(waitUntilAsleep(pid));
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("ran-with-status-0")) << screenOf(tmux);
  const std::vector<std::string> last = lines(screenOf(tmux));
  // The credits stay; the shell goes on from row 11, below the greetings.
  EXPECT_NE(last.at(1).find("C ∙ R ∙ e ∙ D ∙ i ∙ T ∙ Z"), std::string::npos) << screenOf(tmux);
  EXPECT_NE(last.at(8).find("Greetz to ─"), std::string::npos) << screenOf(tmux);
  EXPECT_EQ(last.at(10).rfind("ran-with-status-0", 0), 0u) << screenOf(tmux);

  // The terminal is usable again: typed text echoes and the shell runs it.
  tmux.type("echo sum-$((20+22))");
  tmux.keys({"Enter"});
  EXPECT_TRUE(tmux.waitForText("sum-42")) << screenOf(tmux);
  EXPECT_NE(screenOf(tmux).find("echo sum-$((20+22))"), std::string::npos) << "typed keys echo again";
}

}  // namespace
