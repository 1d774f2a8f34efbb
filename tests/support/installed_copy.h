#pragma once
// The project as an operator installs it: `cmake --install` of the build
// under test into a fresh prefix, so the program, its manual and the deploy
// files stand where they go, with the paths of that prefix filled in.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_directory.h"
#include "support/tmux_pane.h"

class InstalledCopy {
 public:
  InstalledCopy() {
    const std::string build = std::filesystem::path(ZANK_APP_BINARY).parent_path().string();
    // Every install rewrites the build's one manifest: the tests' installs
    // take turns, so each reads the manifest of its own.
    const int lock = ::open((build + "/install_manifest.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    int status = -1;
    log_ = e2e::runProgram(
        {"sh", "-c", "cmake --install " + e2e::shellQuote(build) + " --prefix " + e2e::shellQuote(prefix()) + " 2>&1"},
        &status);
    installed_ = status == 0;
    std::ifstream manifest(build + "/install_manifest.txt");
    std::stringstream text;
    text << manifest.rdbuf();
    manifest_ = text.str();
    if (lock >= 0) ::close(lock);
  }

  bool installed() const { return installed_; }
  // What the install step printed: every file it put down, or why not.
  const std::string& log() const { return log_; }
  // The install manifest this install wrote: a full path a line.
  const std::string& manifest() const { return manifest_; }
  const std::string& prefix() const { return prefix_.path(); }
  // A path under the prefix, such as "bin/zank-app".
  std::string file(const std::string& relative) const { return prefix_.file(relative); }

 private:
  TempDirectory prefix_{"zank-install"};
  std::string log_;
  std::string manifest_;
  bool installed_ = false;
};
