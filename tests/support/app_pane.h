#pragma once
// The real program in a tmux pane of its own, started in a fresh directory,
// and driven as a user would: each key sent only once the screen it acts on
// is shown (the menus drop keys typed ahead of them).
//
// A shell in the pane starts the program and writes its exit status to a
// file beside the directory (not in it, so the directory holds only what the
// program leaves).

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "support/temp_directory.h"
#include "support/temporary_files.h"
#include "support/tmux_pane.h"

class AppPane {
 public:
  // `prefix` goes before the program on its command line (e.g. valgrind).
  explicit AppPane(const std::string& binary, const std::string& prefix = "") {
    statusFile_ = temp_.path() + ".status";
    command_ = "cd " + e2e::shellQuote(dir_.string()) + " && env -u COLORTERM TERM=screen LC_ALL=C.UTF-8 " + prefix +
               " " + e2e::shellQuote(binary) + "; echo $? > " + e2e::shellQuote(statusFile_.string());
  }
  ~AppPane() {
    if (pid_ && !ended()) kill(*pid_, SIGKILL);
    pane_.reset();
    std::error_code ignored;
    std::filesystem::remove(statusFile_, ignored);
  }
  AppPane(const AppPane&) = delete;
  AppPane& operator=(const AppPane&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

  // Starts the program; true once its title screen waits for a key.
  bool start(std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    return launch() && showing("hIt·eNTeR·oR·dIe", patience);
  }
  // Starts the program and waits for nothing it shows (something else may
  // come before the title, such as a board's login).
  bool launch() {
    pane_ = std::make_unique<e2e::TmuxPane>(80, 25, "sh -c " + e2e::shellQuote(command_));
    if (!pane_->started()) return false;
    const std::string shellPid = pane_->format("#{pane_pid}");
    if (shellPid.empty()) return false;
    const pid_t shell = static_cast<pid_t>(std::stol(shellPid));
    e2e::TmuxPane::waitUntil([&] { return (pid_ = childOf(shell)).has_value(); });
    return pid_.has_value();
  }

  // The program's process.
  std::optional<pid_t> pid() const { return pid_; }
  e2e::TmuxPane& pane() { return *pane_; }

  bool showing(const std::string& text, std::chrono::milliseconds patience = std::chrono::seconds(30)) const {
    return e2e::TmuxPane::waitUntil([&] { return pane_->capture().find(text) != std::string::npos; }, patience);
  }
  // Whether `text` is drawn in the SGR foreground `sgr` (92 for the main
  // menu's highlight, 31 for the role menu's): one of the escape sequences
  // right before it sets it.
  bool highlighted(const std::string& text, const std::string& sgr,
                   std::chrono::milliseconds patience = std::chrono::seconds(30)) const {
    return e2e::TmuxPane::waitUntil(
        [&] {
          const std::string screen = pane_->capture(true);
          auto at = screen.find(text);
          while (at != std::string::npos && at > 0 && screen[at - 1] == 'm') {
            const auto escape = screen.rfind("\x1b[", at);
            if (escape == std::string::npos) break;
            const std::string params = ";" + screen.substr(escape + 2, at - 1 - escape - 2) + ";";
            if (params.find(";" + sgr + ";") != std::string::npos) return true;
            at = escape;
          }
          return false;
        },
        patience);
  }

  void key(const std::string& name) const { pane_->keys({name}); }
  void type(const std::string& text) const { pane_->type(text); }

  // From the title screen's prompt to the main menu.
  bool toMainMenu(std::chrono::milliseconds patience = std::chrono::seconds(30)) const {
    key("Enter");
    return highlighted("MoRe aBouT ZaNK", "92", patience);
  }
  // From the main menu (its first item chosen) to the role menu.
  bool mainMenuToRoleMenu(std::chrono::milliseconds patience = std::chrono::seconds(30)) const {
    key("Right");
    if (!highlighted("STaRT THe aPPLiCaTioN", "92", patience)) return false;
    key("Enter");
    return highlighted("MoDDeR", "31", patience);
  }
  bool toRoleMenu(std::chrono::milliseconds patience = std::chrono::seconds(30)) const {
    return toMainMenu(patience) && mainMenuToRoleMenu(patience);
  }
  // From the role menu to the artist's form, its first answer waiting.
  bool toArtistForm(std::chrono::milliseconds patience = std::chrono::seconds(30)) const {
    for (const char* role : {"DiSTRo", "CouRiER", "aRTiST"}) {
      key("Down");
      if (!highlighted(role, "31", patience)) return false;
    }
    key("Enter");
    return e2e::TmuxPane::waitUntil([&] { return temporaryFiles() == 1; }, patience) && showing("HaNDLe", patience);
  }

  // Gone, or only waiting for its parent to take its status.
  bool ended() const {
    if (!pid_) return true;
    if (kill(*pid_, 0) != 0) return errno == ESRCH;
    return processState(*pid_) == 'Z';
  }
  bool waitEnded(std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
    return e2e::TmuxPane::waitUntil([&] { return ended(); }, patience);
  }
  // The program's exit status, as its shell saw it.
  std::optional<int> exitStatus() const {
    std::optional<int> status;
    e2e::TmuxPane::waitUntil([&] {
      const std::string text = read(statusFile_);
      if (text.empty() || text.back() != '\n') return false;
      status = std::stoi(text);
      return true;
    });
    return status;
  }

  // The application's temporary files: hidden ones in the directory, and
  // the unnamed one the program holds open while a form is filled in.
  int temporaryFiles() const {
    if (!pid_ || ended()) return static_cast<int>(temporary_files::namedIn(dir_).size());
    return temporary_files::in(dir_, *pid_);
  }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }

  // A process may exit while its /proc files are read: that reads as empty.
  static std::string read(const std::filesystem::path& path) {
    try {
      std::ifstream in(path, std::ios::binary);
      return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::exception&) {
      return {};
    }
  }

 private:
  // The fields of /proc/<pid>/stat after the command's name.
  static std::string statFields(pid_t pid) {
    const std::string stat = read("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? std::string{} : stat.substr(close + 2);
  }
  static char processState(pid_t pid) {
    const std::string fields = statFields(pid);
    return fields.empty() ? '?' : fields[0];
  }
  static std::optional<pid_t> childOf(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string fields = statFields(static_cast<pid_t>(std::stol(name)));
      // "<state> <ppid> ..."
      if (fields.size() > 2 && std::stol(fields.substr(2)) == parent) return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
  }

  TempDirectory temp_{"zank-pane"};
  std::filesystem::path dir_ = temp_.path();
  std::filesystem::path statusFile_;
  std::string command_;
  std::unique_ptr<e2e::TmuxPane> pane_;
  std::optional<pid_t> pid_;
};
