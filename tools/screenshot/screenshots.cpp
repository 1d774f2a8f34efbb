// Writes a PNG of each screen a visitor meets, by running the whole program
// in-process on a fixed key script against the scripted terminal; or prints
// one screen's cells as JSON, for the web page's test to hold xterm.js to.
//
//   zank-screenshots OUTPUT_DIR [FONT]
//   zank-screenshots --cells NAME

#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/key.h"
#include "screen_cells.h"
#include "support/fake_terminal.h"
#include "support/whole_program.h"
#include "screen_image.h"

namespace {

constexpr const char* kDefaultFont = "/usr/share/consolefonts/default8x16.psf.gz";

using Script = std::vector<std::vector<Key>>;

// Keys up to the point where the wanted screen waits; the run stops there
// with the picture on the model.
struct Shot {
  const char* name;
  Script keys;
};

Script followedBy(Script script, const Script& more) {
  script.insert(script.end(), more.begin(), more.end());
  return script;
}

// A modder's application, every answer typed and Enter after each.
Script modderApplication() {
  Script keys = {{keys::Enter}, {keys::Right}, {keys::Enter}, {keys::Enter}};
  for (const char* answer : {"Quillon", "Mara Vettel", "Fernhollow, OR", "541", "555-0147", "Mothwire BBS 3.1",
                             "to mod with the best of them", "none, ZaNK only"})
    keys.push_back(typed(answer) + std::vector<Key>{keys::Enter});
  return keys;
}

std::vector<Shot> shots() {
  const Script application = modderApplication();
  return {
      {"title", {}},
      {"main_menu", {{keys::Enter}}},
      {"about", {{keys::Enter}, {keys::Enter}}},
      {"role_menu", {{keys::Enter}, {keys::Right}, {keys::Enter}}},
      {"filled_form", application},
      {"upload_notice", followedBy(application, {{keys::Enter}})},
      {"credits", followedBy(application, {{keys::Enter}, {keys::Enter}})},
  };
}

// Where the application file of a form goes, removed at the end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zank-shots-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

Screen screenAfter(const Script& keys, const std::filesystem::path& scratch) {
  FakeTerminal terminal;
  terminal.recordFrames = false;
  for (const auto& batch : keys) terminal.then(batch);
  return runWholeProgram(terminal, scratch.string()).screen;
}

int printCells(const std::string& name) {
  for (const Shot& shot : shots()) {
    if (name != shot.name) continue;
    const ScratchDirectory scratch;
    std::cout << cellsJson(screenAfter(shot.keys, scratch.path()));
    return 0;
  }
  std::cerr << "no screen named " << name << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--cells") {
    try {
      return printCells(argv[2]);
    } catch (const std::exception& e) {
      std::cerr << argv[0] << ": " << e.what() << "\n";
      return 1;
    }
  }
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: " << argv[0] << " OUTPUT_DIR [FONT]\n       " << argv[0] << " --cells NAME\n";
    return 2;
  }
  try {
    const std::filesystem::path out = argv[1];
    const Font font = loadPsf1(argc == 3 ? argv[2] : kDefaultFont);
    const ScratchDirectory scratch;
    std::filesystem::create_directories(out);
    for (const Shot& shot : shots()) {
      const std::filesystem::path file = out / (std::string(shot.name) + ".png");
      writePng(file.string(), renderScreen(screenAfter(shot.keys, scratch.path()), font));
      std::cout << file.string() << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
