#pragma once
// Runs of the role menu and the application behind it, in-process against
// the fake terminal, each writing into a fresh directory of its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/role_table.h"
#include "support/fake_terminal.h"
#include "navigation/role_menu.h"
#include "screens/role_menu_backdrop.h"
#include "support/temp_directory.h"

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Down as often as it takes from the first role, then Enter: each key its
// own batch, arriving while the menu idles.
inline void chooseRole(FakeTerminal& terminal, Role role) {
  for (int i = 0; i < static_cast<int>(role); ++i) terminal.then({keys::Down});
  terminal.then({keys::Enter});
}

// One typed line per answer (UTF-8, typed as its CP437 keys), each ended
// with Enter.
inline void typeAnswers(FakeTerminal& terminal, const std::vector<std::string>& answers) {
  for (const std::string& answer : answers) terminal.then(typedUtf8(answer) + std::vector<Key>{keys::Enter});
}

struct MenuRun {
  RunResult result;
  bool returnedOnEsc = false;
};

// The role menu over its backdrop, as the main menu opens it.
inline MenuRun runRoleMenu(FakeTerminal& terminal, const std::string& directory = ".") {
  MenuRun run;
  run.result = runInProcess(
      terminal,
      [&](Console& console, OutputFile& file) {
        RoleMenuBackdrop::draw(console);
        RoleMenu::run(console, file);
        run.returnedOnEsc = true;
      },
      directory);
  return run;
}
