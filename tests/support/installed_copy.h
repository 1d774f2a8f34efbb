#pragma once
// The project as an operator installs it: `cmake --install` of the build
// under test into a fresh prefix, so the program, its manual and the deploy
// files stand where they go, with the paths of that prefix filled in.

#include <filesystem>
#include <string>

#include "support/temp_directory.h"
#include "support/tmux_pane.h"

class InstalledCopy {
 public:
  InstalledCopy() {
    const std::string build = std::filesystem::path(ZANK_APP_BINARY).parent_path().string();
    int status = -1;
    log_ = e2e::runProgram(
        {"sh", "-c", "cmake --install " + e2e::shellQuote(build) + " --prefix " + e2e::shellQuote(prefix()) + " 2>&1"},
        &status);
    installed_ = status == 0;
  }

  bool installed() const { return installed_; }
  // What the install step printed: every file it put down, or why not.
  const std::string& log() const { return log_; }
  const std::string& prefix() const { return prefix_.path(); }
  // A path under the prefix, such as "bin/zank-app".
  std::string file(const std::string& relative) const { return prefix_.file(relative); }

 private:
  TempDirectory prefix_{"zank-install"};
  std::string log_;
  bool installed_ = false;
};
