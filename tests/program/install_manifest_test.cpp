// `cmake --install` names every file it puts down in its manifest, the
// deploy files filled in at install among them, and the uninstall script
// takes exactly those away again: nothing of the program is left, and
// nothing an operator put beside it is touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/installed_copy.h"
#include "support/temp_directory.h"
#include "support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) found.insert(line);
  }
  return found;
}

// Every file under `root` as a full path, and every folder apart.
std::set<std::string> filesUnder(const std::string& root, std::set<std::string>* folders = nullptr) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory() && !entry.is_symlink()) {
      if (folders != nullptr) folders->insert(entry.path().string());
    } else {
      files.insert(entry.path().string());
    }
  }
  return files;
}

// Runs the uninstall script on this copy's manifest; its output.
std::string uninstall(const InstalledCopy& copy, int* status) {
  const TempDirectory scratch;
  const std::string manifest = scratch.file("install_manifest.txt");
  std::ofstream(manifest) << copy.manifest();
  const std::string script = std::string(ZANK_SOURCE_ROOT) + "cmake/uninstall.cmake";
  return e2e::runProgram({"sh", "-c",
                          "cmake -DMANIFEST=" + e2e::shellQuote(manifest) + " -P " + e2e::shellQuote(script) + " 2>&1"},
                         status);
}

TEST(InstallManifest, ListsEveryFileTheInstallPutDown) {
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  const std::set<std::string> listed = lines(copy.manifest());
  EXPECT_EQ(listed, filesUnder(copy.prefix())) << copy.log();
  // The units and scripts filled in at install are among them.
  for (const char* filled : {"lib/systemd/system/zank-app@.service", "libexec/zank-app/zank-app-login",
                             "share/doc/zank-app/deploy/zank-app.inetd"}) {
    EXPECT_TRUE(listed.contains(copy.file(filled))) << filled << "\n" << copy.manifest();
  }
}

TEST(InstallManifest, UninstallTakesAwayWhatWasInstalledAndNothingElse) {
  struct Case {
    const char* added;  // a file of the operator's beside the installed ones, or none
  };
  for (const Case& c : {Case{nullptr}, Case{"share/doc/zank-app/deploy/local-notes"}, Case{"bin/other-program"}}) {
    const InstalledCopy copy;
    ASSERT_TRUE(copy.installed()) << copy.log();
    const std::string added = c.added != nullptr ? copy.file(c.added) : "";
    if (!added.empty()) std::ofstream(added) << "kept\n";

    int status = -1;
    const std::string said = uninstall(copy, &status);
    EXPECT_EQ(status, 0) << said;
    std::set<std::string> folders;
    const std::set<std::string> left = filesUnder(copy.prefix(), &folders);
    EXPECT_EQ(left, added.empty() ? std::set<std::string>{} : std::set<std::string>{added}) << said;
    for (const std::string& folder : folders) {
      const bool ours = folder.find("/zank-app") != std::string::npos;
      // The program's own folders go, unless they hold the operator's file.
      EXPECT_TRUE(!ours || (!added.empty() && added.starts_with(folder + "/"))) << folder << "\n" << said;
    }
    for (const std::string& file : lines(copy.manifest())) {
      EXPECT_NE(said.find("Removing: " + file), std::string::npos) << file << "\n" << said;
    }
  }
}

}  // namespace
