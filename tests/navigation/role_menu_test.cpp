#include "navigation/role_menu.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/role_table.h"
#include "support/fake_terminal.h"
#include "support/test_keys.h"
#include "support/whole_program.h"
#include "support/role_run.h"

namespace {

constexpr std::uint8_t kSelected = 0x04;
constexpr std::uint8_t kNormal = 0x08;

// The role whose item stands in the selected colour; none if no item or
// more than one does.
std::optional<Role> selectedRole(const Screen& screen) {
  std::optional<Role> selected;
  for (const RoleInfo& info : roleTable) {
    const int attr = commonAttribute(screen, info.menuRow, 55, static_cast<int>(info.menuLabel.size()));
    if (attr == kSelected) {
      if (selected) return std::nullopt;
      selected = info.role;
    } else if (attr != kNormal) {
      return std::nullopt;
    }
  }
  return selected;
}

// A menu that keeps waiting when the script runs out.
void expectStillWaiting(const MenuRun& run) {
  EXPECT_EQ(run.result.exitStatus, kScriptExhausted);
  EXPECT_FALSE(run.returnedOnEsc);
  EXPECT_EQ(cellTextUtf8(run.result.screen, 8, 52, 13), "PiCK·oNe·BiTZ") << "the menu is no longer on the screen";
}

TEST(RoleMenu, EntryShowsTheSixRolesWithTheModderSelected) {
  FakeTerminal terminal;
  const MenuRun run = runRoleMenu(terminal);
  expectStillWaiting(run);
  const Screen& screen = run.result.screen;
  const char* labels[] = {"MoDDeR", "DiSTRo", "CouRiER", "aRTiST", "MuSiCIaN", "WRiTeR"};
  for (int i = 0; i < kRoleCount; ++i) {
    EXPECT_EQ(cellText(screen, 10 + i, 55, static_cast<int>(std::string_view(labels[i]).size())), labels[i]);
    // Nothing of the backdrop stood where the items go.
    EXPECT_EQ(cellText(screen, 10 + i, 53, 2), "  ");
  }
  EXPECT_EQ(selectedRole(screen), Role::Modder);
  EXPECT_EQ(screen.row(), 16);
  EXPECT_EQ(screen.col(), 1);
}

TEST(RoleMenu, UpAndDownMoveTheHighlightAndWrap) {
  struct Case {
    std::vector<Key> keys;  // each typed while the menu idles
    Role selected;
  };
  const Case cases[] = {
      {{keys::Up}, Role::Writer},
      {{keys::Down}, Role::Distro},
      {{keys::Up, keys::Up}, Role::Musician},
      {{keys::Up, keys::Down}, Role::Modder},
      {{keys::Down, keys::Down, keys::Down, keys::Down, keys::Down}, Role::Writer},
      {{keys::Down, keys::Down, keys::Down, keys::Down, keys::Down, keys::Down}, Role::Modder},
      // The first byte of a two-byte key is not looked at.
      {{Key{0xE0, 80}}, Role::Distro},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    for (const Key& key : c.keys) terminal.then({key});
    const MenuRun run = runRoleMenu(terminal);
    SCOPED_TRACE(static_cast<int>(c.selected));
    expectStillWaiting(run);
    EXPECT_EQ(selectedRole(run.result.screen), c.selected);
    // The cursor rests below the role selected last.
    EXPECT_EQ(run.result.screen.row(), roleInfo(c.selected).menuRow + 1);
  }
}

TEST(RoleMenu, OtherKeysChangeNothing) {
  FakeTerminal terminal;
  for (const Key& key : {keys::Left, keys::Right, Key::character('x'), keys::Home, keys::F1, keys::Tab}) {
    terminal.then({key});
  }
  const MenuRun run = runRoleMenu(terminal);
  expectStillWaiting(run);
  EXPECT_EQ(selectedRole(run.result.screen), Role::Modder);
  for (const Screen& frame : terminal.frames) EXPECT_EQ(frame.cells(), run.result.screen.cells());
}

TEST(RoleMenu, EscReturnsToTheCaller) {
  FakeTerminal terminal;
  terminal.then({keys::Down}).then({keys::Esc});
  const MenuRun run = runRoleMenu(terminal);
  EXPECT_TRUE(run.returnedOnEsc);
  EXPECT_EQ(run.result.exitStatus, 0);
}

// Keys already pending when a role's turn begins never act: the first is
// dropped, Escs are swallowed along with the key right behind them.
TEST(RoleMenu, KeysTypedAheadOfTheMenu) {
  struct Case {
    const char* what;
    std::vector<Key> typedAhead;
    std::vector<Key> thenTyped;  // each typed while the menu idles
    bool returns;
    Role selected;
  };
  const Case cases[] = {
      {"a second quick Enter is dropped", {keys::Enter}, {}, false, Role::Modder},
      {"Esc while the backdrop is drawn is swallowed", {keys::Esc}, {}, false, Role::Modder},
      {"a further Esc leaves", {keys::Esc}, {keys::Esc}, true, Role::Modder},
      {"Escs in a row are all swallowed", {keys::Esc, keys::Esc, keys::Esc}, {}, false, Role::Modder},
      {"the key behind an Esc is dropped", {keys::Esc, keys::Enter}, {}, false, Role::Modder},
      {"a pending Down is dropped", {keys::Down}, {}, false, Role::Modder},
      {"the second of two pending keys acts", {keys::Down, keys::Down}, {}, false, Role::Distro},
      {"a key pending behind a move is dropped", {keys::Down, keys::Down, keys::Enter}, {}, false, Role::Distro},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory directory;
    FakeTerminal terminal;
    terminal.typeAhead(c.typedAhead);
    for (const Key& key : c.thenTyped) terminal.then({key});
    const MenuRun run = runRoleMenu(terminal, directory.path());
    EXPECT_EQ(run.returnedOnEsc, c.returns);
    if (!c.returns) {
      expectStillWaiting(run);
      EXPECT_EQ(selectedRole(run.result.screen), c.selected);
    }
    EXPECT_TRUE(directory.entries().empty()) << "no application started";
  }
}

TEST(RoleMenu, EnterStartsTheApplicationForTheSelectedRole) {
  TempDirectory directory;
  FakeTerminal terminal;
  terminal.then({keys::Up}).then({keys::Up}).then({keys::Enter});
  const MenuRun run = runRoleMenu(terminal, directory.path());
  // The musician's form waits for its first answer.
  EXPECT_EQ(run.result.exitStatus, kScriptExhausted);
  EXPECT_EQ(cellText(run.result.screen, 22, 22, 8), "MuSiCiaN");
  EXPECT_EQ(cellText(run.result.screen, 7, 21, 6), "HaNDLe");
  EXPECT_EQ(run.result.screen.row(), 7);
  EXPECT_EQ(run.result.screen.col(), 31);
}

// A break while the menu idles is acted on with the next key, which it drops.
TEST(RoleMenu, BreakWhileIdleEndsTheRunWithTheNextKey) {
  FakeTerminal terminal;
  terminal.thenBreak().then({keys::Enter});
  const MenuRun run = runRoleMenu(terminal);
  EXPECT_EQ(run.result.exitStatus, 0);
  EXPECT_FALSE(run.returnedOnEsc);
  EXPECT_EQ(selectedRole(run.result.screen), Role::Modder);
}

// The whole program: the title's prompt takes any key, Right and Enter on
// the main menu open the role menu.
void openRoleMenu(FakeTerminal& terminal) {
  terminal.then({Key::character(' ')}).then({keys::Right}).then({keys::Enter});
}

constexpr std::uint8_t kMainMenuSelected = 0x0A;

TEST(RoleMenuInTheProgram, EscGoesBackToTheTitleAndMainMenuWithoutAPrompt) {
  FakeTerminal terminal;
  openRoleMenu(terminal);
  terminal.then({keys::Esc});
  const RunResult result = runWholeProgram(terminal);
  EXPECT_EQ(result.exitStatus, kScriptExhausted);
  EXPECT_EQ(cellText(result.screen, 18, 10, 15), "MoRe aBouT ZaNK");
  EXPECT_EQ(commonAttribute(result.screen, 18, 10, 15), kMainMenuSelected);
  EXPECT_EQ(commonAttribute(result.screen, 18, 30, 21), 0x08);
  // The title's key prompt is not drawn again.
  EXPECT_NE(cellTextUtf8(result.screen, 20, 33, 16), "hIt·eNTeR·oR·dIe");
}

TEST(RoleMenuInTheProgram, EveryVisitStartsWithTheModderSelected) {
  FakeTerminal terminal;
  openRoleMenu(terminal);
  terminal.then({keys::Down}).then({keys::Down}).then({keys::Esc});
  terminal.then({keys::Right}).then({keys::Enter});
  const RunResult result = runWholeProgram(terminal);
  EXPECT_EQ(result.exitStatus, kScriptExhausted);
  EXPECT_EQ(selectedRole(result.screen), Role::Modder);
}

TEST(RoleMenuInTheProgram, TwoQuickEntersOnTheMainMenuOpenOnlyTheMenu) {
  TempDirectory directory;
  FakeTerminal terminal;
  terminal.then({Key::character(' ')}).then({keys::Right}).then({keys::Enter, keys::Enter});
  const RunResult result = runWholeProgram(terminal, directory.path());
  EXPECT_EQ(result.exitStatus, kScriptExhausted);
  EXPECT_EQ(selectedRole(result.screen), Role::Modder);
  EXPECT_TRUE(directory.entries().empty());
}

// Bytes that one read delivers: an Esc among them is a key waiting as soon
// as it has arrived, so the first read of the next steps finds and swallows it.
TEST(RoleMenuInTheProgram, AnEscThatArrivedWithTheKeyIsSwallowed) {
  const struct {
    const char* name;
    std::string lastRead;  // after the title's prompt and Right on the main menu
    bool inRoleMenu;       // the read comes once the role menu waits
    Role selected;
  } cases[] = {
      {"Enter on the main menu's second item, Esc behind it", "\r\x1b", false, Role::Modder},
      {"Down in the idle menu, Esc behind it", "\x1b[B\x1b", true, Role::Distro},
      {"Down in the idle menu, two Escs behind it", "\x1b[B\x1b\x1b", true, Role::Distro},
      {"Down in the idle menu, then Esc and a sequence cut short", "\x1b[B\x1b\x1b[1", true, Role::Distro},
  };
  for (const auto& c : cases) {
    FakeTerminal terminal;
    terminal.then({Key::character(' ')}).then({keys::Right});
    if (c.inRoleMenu) terminal.then({keys::Enter});
    terminal.thenBytes(c.lastRead);
    const RunResult result = runWholeProgram(terminal);
    EXPECT_EQ(result.exitStatus, kScriptExhausted) << c.name;
    EXPECT_EQ(cellTextUtf8(result.screen, 8, 52, 13), "PiCK·oNe·BiTZ") << c.name << ": the menu was left";
    EXPECT_EQ(selectedRole(result.screen), c.selected) << c.name;
  }
}

TEST(RoleMenuInTheProgram, AnEscInAReadOfItsOwnLeavesTheMenu) {
  FakeTerminal terminal;
  openRoleMenu(terminal);
  terminal.thenBytes("\x1b");
  const RunResult result = runWholeProgram(terminal);
  EXPECT_EQ(result.exitStatus, kScriptExhausted);
  EXPECT_EQ(cellText(result.screen, 18, 10, 15), "MoRe aBouT ZaNK");
  EXPECT_EQ(commonAttribute(result.screen, 18, 10, 15), kMainMenuSelected);
}

}  // namespace
