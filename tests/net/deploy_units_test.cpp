// What an operator installs to serve applicants, from a real `cmake
// --install` into a fresh prefix: every file where it goes with the paths of
// that prefix filled in; the units as systemd itself reads them
// (`systemd-analyze verify`, their manual found through MANPATH, without a
// word); and the session's sandbox as systemd's security review scores it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "installed_copy.h"
#include "role_run.h"
#include "served_program.h"

namespace {

const char* const kUnitDir = "lib/systemd/system/";

TEST(DeployFiles, InstallPutsEachFileInPlaceWithThePrefixFilledIn) {
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  struct Installed {
    std::string path;
    bool program;      // executable by everyone
    bool namesPrefix;  // a template: it names an installed program
  };
  const std::string unitDir = kUnitDir;
  for (const Installed& file : std::initializer_list<Installed>{
           {"bin/zank-app", true, false},
           {"share/man/man1/zank-app.1", false, false},
           {"share/doc/zank-app/LICENSE", false, false},
           {unitDir + "zank-app.socket", false, false},
           {unitDir + "zank-app@.service", false, true},
           {unitDir + "zank-app-mail.path", false, false},
           {unitDir + "zank-app-mail.service", false, true},
           {"libexec/zank-app/zank-app-login", true, true},
           {"libexec/zank-app/mail-application", true, false},
           {"libexec/zank-app/mail-new-applications", true, false},
           {"share/doc/zank-app/deploy/zank-app-sshd.conf", false, true},
           {"share/doc/zank-app/deploy/zank-app.inetd", false, true},
       }) {
    struct stat info {};
    ASSERT_EQ(stat(copy.file(file.path).c_str(), &info), 0) << file.path << "\n" << copy.log();
    EXPECT_EQ((info.st_mode & 0111) == 0111, file.program) << file.path;
    if (file.path.starts_with("bin/")) continue;
    const std::string text = readFile(copy.file(file.path));
    EXPECT_EQ(text.find("@CMAKE_"), std::string::npos) << file.path << "\n" << text;
    EXPECT_EQ(text.find(copy.prefix() + "/") != std::string::npos, file.namesPrefix) << file.path << "\n" << text;
  }
  // The documentation folder takes the program's name, not the project's.
  EXPECT_FALSE(std::filesystem::exists(copy.file("share/doc/zank_app")));
}

TEST(DeployUnits, SystemdVerifiesTheInstalledUnitsWithoutComplaint) {
  if (!net::commandAvailable("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  std::string units;
  for (const char* name : {"zank-app.socket", "zank-app@.service", "zank-app-mail.path", "zank-app-mail.service"}) {
    units += " " + e2e::shellQuote(copy.file(std::string(kUnitDir) + name));
  }
  // Documentation=man:zank-app(1) is looked up with man: the installed page.
  int status = -1;
  const std::string report = e2e::runProgram(
      {"sh", "-c", "MANPATH=" + e2e::shellQuote(copy.file("share/man")) + " systemd-analyze verify" + units + " 2>&1"},
      &status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report, "");
}

TEST(DeployUnits, TheSessionServiceIsExposedNoMoreThanOnePoint) {
  if (!net::commandAvailable("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  const std::string report = e2e::runProgram(
      {"systemd-analyze", "security", "--offline=true", "--no-pager", copy.file(std::string(kUnitDir) + "zank-app@.service")});
  std::smatch level;
  ASSERT_TRUE(std::regex_search(report, level, std::regex("Overall exposure level for [^:]+: ([0-9.]+)"))) << report;
  EXPECT_LE(std::stod(level[1].str()), 1.0) << report;
}

}  // namespace
