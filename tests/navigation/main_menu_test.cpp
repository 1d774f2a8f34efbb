#include "navigation/main_menu.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_terminal.h"
#include "support/test_keys.h"
#include "support/whole_program.h"
#include "support/screen_picture.h"

namespace {

// What the screen shows when the run stops: the main menu with one item
// selected, or the about screen waiting at its prompt.
enum class Shown { MenuAbout, MenuStart, MenuExit, AboutScreen, Other };

const char* name(Shown shown) {
  switch (shown) {
    case Shown::MenuAbout:
      return "main menu, About selected";
    case Shown::MenuStart:
      return "main menu, StartApplication selected";
    case Shown::MenuExit:
      return "main menu, Exit selected";
    case Shown::AboutScreen:
      return "about screen";
    case Shown::Other:
      break;
  }
  return "something else";
}

struct Item {
  const char* label;
  int col;
};
const Item kItems[] = {{"MoRe aBouT ZaNK", 10}, {"STaRT THe aPPLiCaTioN", 30}, {"eXiT PReMaTuReLY", 57}};

Shown shown(const Screen& screen) {
  if (cellTextUtf8(screen, 23, 30, 16) == "hIt·eNTeR·oR·dIe") return Shown::AboutScreen;
  int selected = -1;
  for (int i = 0; i < 3; ++i) {
    const int length = static_cast<int>(std::string_view(kItems[i].label).size());
    if (cellText(screen, 18, kItems[i].col, length) != kItems[i].label) return Shown::Other;
    const int attr = commonAttribute(screen, 18, kItems[i].col, length);
    if (attr == 0x0A) {
      if (selected >= 0) return Shown::Other;
      selected = i;
    } else if (attr != 0x08) {
      return Shown::Other;
    }
  }
  return selected < 0 ? Shown::Other : static_cast<Shown>(selected);
}

std::string describe(const std::vector<std::vector<Key>>& batches) {
  std::string text;
  for (const auto& batch : batches) {
    text += "[";
    for (const Key& key : batch) {
      const std::pair<Key, const char*> names[] = {{keys::Enter, "Enter"}, {keys::Esc, "Esc"}, {keys::Left, "Left"},
                                                   {keys::Right, "Right"}, {keys::Up, "Up"},   {keys::Down, "Down"}};
      std::string keyName(1, static_cast<char>(key.code));
      for (const auto& [named, text] : names) {
        if (key == named) keyName = text;
      }
      text += " " + keyName;
    }
    text += " ]";
  }
  return text;
}

// The whole program, each batch arriving while the program waits; the run
// stops when it waits once more after the last batch.
RunResult runScript(FakeTerminal& terminal, const std::vector<std::vector<Key>>& batches) {
  for (const auto& batch : batches) terminal.then(batch);
  return runWholeProgram(terminal);
}

struct Case {
  std::vector<std::vector<Key>> batches;  // the first batch ends the title prompt
  Shown expected;
};

void expectOutcomes(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FakeTerminal terminal;
    terminal.recordFrames = false;
    const RunResult r = runScript(terminal, c.batches);
    EXPECT_EQ(r.exitStatus, kScriptExhausted) << describe(c.batches);
    EXPECT_TRUE(terminal.scriptDone()) << describe(c.batches);
    EXPECT_STREQ(name(shown(r.screen)), name(c.expected)) << describe(c.batches);
  }
}

const Key kEnter = keys::Enter;
const Key kEsc = keys::Esc;
const Key kLeft = keys::Left;
const Key kRight = keys::Right;

TEST(MainMenu, ItemsOnRow18OverTheBlankedTitleLines) {
  FakeTerminal terminal;
  const RunResult r = runScript(terminal, {{kEnter}});
  ASSERT_EQ(r.exitStatus, kScriptExhausted);
  // S the selected item (10 on 0), n the others (8 on 0).
  const ColourLegend legend = {{'S', 0x0A}, {'n', 0x08}};
  expectPicture(r.screen, 17, {"", "         MoRe aBouT ZaNK     STaRT THe aPPLiCaTioN      eXiT PReMaTuReLY"},
                {"", "         SSSSSSSSSSSSSSS     nnnnnnnnnnnnnnnnnnnnn      nnnnnnnnnnnnnnnn"}, legend);
  // The blanking is black on black across columns 13-58 of both rows.
  EXPECT_EQ(commonAttribute(r.screen, 17, 13, 46), 0x00);
  EXPECT_EQ(commonAttribute(r.screen, 18, 25, 5), 0x00);
  EXPECT_EQ(commonAttribute(r.screen, 18, 51, 6), 0x00);
  // The cursor stays where the last item's writeLine left it.
  EXPECT_EQ(r.screen.row(), 19);
  EXPECT_EQ(r.screen.col(), 1);
}

TEST(MainMenu, ArrowsMoveAndWrapOtherKeysDoNothing) {
  // One key per batch: each arrives while the menu sits idle.
  const Key a = Key::character('a');
  const Key space = Key::character(' ');
  expectOutcomes({
      {{{kEnter}, {kRight}}, Shown::MenuStart},
      {{{kEnter}, {kRight}, {kRight}}, Shown::MenuExit},
      {{{kEnter}, {kRight}, {kRight}, {kRight}}, Shown::MenuAbout},
      {{{kEnter}, {kLeft}}, Shown::MenuExit},
      {{{kEnter}, {kLeft}, {kLeft}}, Shown::MenuStart},
      {{{kEnter}, {kRight}, {kLeft}}, Shown::MenuAbout},
      {{{kEnter}, {keys::Up}}, Shown::MenuAbout},
      {{{kEnter}, {keys::Down}}, Shown::MenuAbout},
      {{{kEnter}, {a}}, Shown::MenuAbout},
      {{{kEnter}, {space}}, Shown::MenuAbout},
      {{{kEnter}, {kEsc}}, Shown::MenuAbout},
      {{{kEnter}, {keys::F1}}, Shown::MenuAbout},
      {{{kEnter}, {kRight}, {keys::Up}, {keys::Down}, {kEsc}}, Shown::MenuStart},
      // The cursor block's Right (0xE0 first) is the same key.
      {{{kEnter}, {Key{0xE0, 77}}}, Shown::MenuStart},
      {{{kEnter}, {kEnter}}, Shown::AboutScreen},
  });
}

TEST(MainMenu, KeysQueuedBehindTheTitlePrompt) {
  // The first batch is typed before the menu is drawn: its first key ends
  // the title prompt, the rest are pending when the menu starts.
  expectOutcomes({
      {{{kEnter, kEnter}}, Shown::MenuAbout},
      {{{kEnter, kEnter, kEnter}}, Shown::AboutScreen},
      {{{kEnter, kRight, kRight}}, Shown::MenuStart},
      {{{kEnter, kRight, kRight, kRight}}, Shown::MenuStart},
      {{{kEnter, kRight, kRight, kRight, kRight}}, Shown::MenuExit},
      {{{kEnter, kEsc, kEnter}}, Shown::MenuAbout},
      {{{kEnter, kEsc, kEnter, kEnter}}, Shown::AboutScreen},
      {{{kEnter, kEsc, kEsc, kEnter}}, Shown::MenuAbout},
      {{{kEnter, Key::character('x'), kRight}}, Shown::MenuStart},
      // Nothing queued was lost: a key typed later still acts.
      {{{kEnter, kEnter}, {kRight}}, Shown::MenuStart},
      {{{kEnter, kEsc, kEnter}, {kEnter}}, Shown::AboutScreen},
  });
}

TEST(MainMenu, KeysArrivingTogetherWhileIdle) {
  // The first key acts; the one right behind it meets the new item's first
  // read and is dropped, unless it is an Esc, which drops the key behind it.
  expectOutcomes({
      {{{kEnter}, {kRight, kRight}}, Shown::MenuStart},
      {{{kEnter}, {kRight, kRight, kRight}}, Shown::MenuExit},
      {{{kEnter}, {kRight, kEsc, kRight}}, Shown::MenuStart},
      {{{kEnter}, {kRight, kEsc, kRight, kRight}}, Shown::MenuExit},
      {{{kEnter}, {kRight, kEnter}}, Shown::MenuStart},
      {{{kEnter}, {kEsc, kRight}}, Shown::MenuAbout},
      {{{kEnter}, {Key::character('z'), kRight}}, Shown::MenuStart},
  });
}

TEST(MainMenu, IgnoredKeysRedrawNothing) {
  FakeTerminal terminal;
  const RunResult r = runScript(terminal, {{kEnter}, {keys::Up}, {keys::Down}, {kEsc}, {Key::character('q')}});
  ASSERT_EQ(r.exitStatus, kScriptExhausted);
  // Every update after the menu first idled shows the same picture, with the
  // cursor as it was.
  const Screen menu = lastFrameShowing(terminal, 18, 10, "MoRe aBouT ZaNK");
  std::size_t firstMenuFrame = 0;
  while (firstMenuFrame < terminal.frames.size() &&
         cellText(terminal.frames[firstMenuFrame], 18, 10, 15) != "MoRe aBouT ZaNK") {
    ++firstMenuFrame;
  }
  ASSERT_LT(firstMenuFrame, terminal.frames.size());
  const Screen& first = terminal.frames[firstMenuFrame];
  for (std::size_t i = firstMenuFrame; i < terminal.frames.size(); ++i) {
    const Screen& frame = terminal.frames[i];
    EXPECT_TRUE(frame.cells() == menu.cells()) << "frame " << i;
    EXPECT_EQ(std::make_tuple(frame.row(), frame.col(), frame.cursorShown(), frame.currentAttribute()),
              std::make_tuple(first.row(), first.col(), first.cursorShown(), first.currentAttribute()))
        << "frame " << i;
  }
}

// A user who types each key the moment an update has gone out, as one
// watching the screen (or a script waiting for the frame) does.
class QuickUser : public FakeTerminal {
 public:
  explicit QuickUser(const std::vector<Key>& keys) : keys_(keys.begin(), keys.end()) {}
  void present(const Screen& screen) override {
    FakeTerminal::present(screen);
    if (typedOne_ || keys_.empty()) return;
    typeAhead({keys_.front()});
    keys_.pop_front();
    typedOne_ = true;
  }
  void readInput(Keyboard& keyboard, Wait wait) override {
    const std::size_t before = keyboard.queue.size();
    FakeTerminal::readInput(keyboard, wait);
    if (keyboard.queue.size() > before) typedOne_ = false;
  }

 private:
  std::deque<Key> keys_;
  bool typedOne_ = false;
};

TEST(MainMenu, AKeyTypedOnceTheMenuShowsIsNeverDropped) {
  // Dropped, it would count as pending when the menu's step began.
  const struct {
    std::vector<Key> keys;
    Shown expected;
  } cases[] = {
      {{kEnter, kRight}, Shown::MenuStart},
      {{kEnter, kRight, kRight}, Shown::MenuExit},
      {{kEnter, kLeft, kRight, kLeft}, Shown::MenuExit},
      {{kEnter, kEnter}, Shown::AboutScreen},
      {{kEnter, kEnter, kEnter, kRight}, Shown::MenuStart},
  };
  for (const auto& c : cases) {
    QuickUser terminal(c.keys);
    const RunResult r = runWholeProgram(terminal);
    EXPECT_EQ(r.exitStatus, kScriptExhausted) << describe({c.keys});
    EXPECT_STREQ(name(shown(r.screen)), name(c.expected)) << describe({c.keys});
  }
}

// Ends the run when the program keeps looking at an empty keyboard without
// ever waiting: a menu that spins instead of sleeping.
class SpinGuard : public FakeTerminal {
 public:
  static constexpr int kSpun = 77;
  void readInput(Keyboard& keyboard, Wait wait) override {
    looksInARow = wait == Wait::None && keyboard.queue.empty() ? looksInARow + 1 : 0;
    if (looksInARow > 1000) endRunWithStatus(kSpun, EndCause::Finished);
    FakeTerminal::readInput(keyboard, wait);
  }
  int looksInARow = 0;
};

TEST(MainMenu, IdleMenuSleepsUntilAKeyInsteadOfPolling) {
  SpinGuard terminal;
  terminal.then({kEnter}).then({kRight}).then({kLeft});
  const RunResult r = runWholeProgram(terminal);
  EXPECT_EQ(r.exitStatus, kScriptExhausted);
  EXPECT_TRUE(terminal.scriptDone());
  EXPECT_EQ(terminal.blockingReads, 4);  // title prompt, then the menu idle three times
  EXPECT_STREQ(name(shown(r.screen)), name(Shown::MenuAbout));
}

TEST(MainMenu, BreakWhileIdleEndsTheRunAtTheNextKey) {
  const std::vector<Key> nextKeys[] = {{kRight}, {kEnter}, {Key::character('x')}, {kEsc}};
  for (const auto& next : nextKeys) {
    FakeTerminal terminal;
    terminal.then({kEnter}).thenBreak().then(next);
    const RunResult r = runWholeProgram(terminal);
    EXPECT_EQ(r.exitStatus, 0) << describe({next});
    // The break alone did not end the idle wait; the key did, and it was not
    // acted on.
    EXPECT_TRUE(terminal.scriptDone()) << describe({next});
    EXPECT_STREQ(name(shown(r.screen)), name(Shown::MenuAbout)) << describe({next});
    EXPECT_TRUE(terminal.restored);
  }
}

TEST(MainMenu, DrawItemLeavesTheCursorOnRow19) {
  FakeTerminal terminal;
  int row = 0, col = 0;
  const RunResult r = runInProcess(terminal, [&](Console& console, OutputFile&) {
    console.clear();
    MainMenu::drawItem(console, MainMenuItem::Exit, ItemLook::Selected);
    MainMenu::drawItem(console, MainMenuItem::StartApplication, ItemLook::Normal);
    row = console.screen().row();
    col = console.screen().col();
    endRun();
  });
  EXPECT_EQ(cellText(r.screen, 18, 57, 16), "eXiT PReMaTuReLY");
  EXPECT_EQ(commonAttribute(r.screen, 18, 57, 16), 0x0A);
  EXPECT_EQ(cellText(r.screen, 18, 30, 21), "STaRT THe aPPLiCaTioN");
  EXPECT_EQ(commonAttribute(r.screen, 18, 30, 21), 0x08);
  EXPECT_EQ(row, 19);
  EXPECT_EQ(col, 1);
}

}  // namespace
