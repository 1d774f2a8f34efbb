// What an operator installs to serve applicants, from a real `cmake
// --install` into a fresh prefix: every file where it goes with the paths of
// that prefix filled in; the units as systemd itself reads them
// (`systemd-analyze verify`, their manual found through MANPATH, without a
// word); and the session's sandbox and the web front door's confinement as
// systemd's security review scores them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "served_program.h"
#include "support/installed_copy.h"
#include "support/role_run.h"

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
           {unitDir + "zank-app-mail.timer", false, false},
           {unitDir + "zank-app-mail.service", false, true},
           {"libexec/zank-app/zank-app-login", true, true},
           {"libexec/zank-app/mail-application", true, true},
           {"libexec/zank-app/mail-new-applications", true, false},
           {"share/doc/zank-app/deploy/zank-app-sshd.conf", false, true},
           {"share/doc/zank-app/deploy/zank-app.inetd", false, true},
           {"share/doc/zank-app/deploy/zank-app.logrotate", false, false},
           {"etc/zank-app/zank-app.conf", false, false},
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
  for (const char* name : {"zank-app.socket", "zank-app@.service", "zank-app-mail.path", "zank-app-mail.timer",
                           "zank-app-mail.service"}) {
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

// The manual's example that holds `line`, as the page's source gives it,
// its minus signs plain.
std::string manualExample(const std::string& line) {
  std::ifstream in(std::string(ZANK_SOURCE_ROOT) + "doc/zank-app.1");
  std::string example;
  bool inside = false;
  for (std::string text; std::getline(in, text);) {
    if (text == ".EX") {
      inside = true;
      example.clear();
    } else if (text == ".EE") {
      if (example.find(line) != std::string::npos) return example;
      inside = false;
    } else if (inside) {
      example += std::regex_replace(text, std::regex("\\\\-"), "-") + "\n";
    }
  }
  return {};
}

// The manual's drop-in for hosts behind a balancer is read with the socket
// and verifies; a drop-in with a wrong value beside it does not.
TEST(DeployUnits, TheSocketsDropInBehindABalancerVerifies) {
  if (!net::commandAvailable("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  const std::string dropIn = manualExample("MaxConnectionsPerSource=");
  ASSERT_EQ(dropIn, "[Socket]\nMaxConnectionsPerSource=64\n");
  const struct {
    std::string dropIn;
    bool verifies;
  } cases[] = {{dropIn, true}, {"[Socket]\nMaxConnectionsPerSource=many\n", false}};
  const std::string socket = copy.file(std::string(kUnitDir) + "zank-app.socket");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropIn);
    std::filesystem::create_directories(socket + ".d");
    std::ofstream(socket + ".d/balancer.conf") << c.dropIn;
    int status = -1;
    const std::string report = e2e::runProgram(
        {"sh", "-c", "MANPATH=" + e2e::shellQuote(copy.file("share/man")) + " systemd-analyze verify " +
                         e2e::shellQuote(socket) + " " + e2e::shellQuote(copy.file(std::string(kUnitDir) + "zank-app@.service")) + " 2>&1"},
        &status);
    EXPECT_EQ(report.empty(), c.verifies) << report;
  }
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

TEST(DeployUnits, TheWebFrontDoorVerifiesAndIsConfinedAsFarAsANetworkDaemonCanBe) {
  if (!net::commandAvailable("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  if (!net::commandAvailable("websockify")) GTEST_SKIP() << "websockify is not installed (verify needs the command)";
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  const std::string unit = copy.file(std::string(kUnitDir) + "zank-app-web.service");
  int status = -1;
  const std::string report = e2e::runProgram(
      {"sh", "-c", "systemd-analyze verify --man=no " + e2e::shellQuote(unit) + " 2>&1"}, &status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report, "");
  EXPECT_EQ(readFile(unit).find("/usr/local/"), std::string::npos) << "the prefix is filled in";

  // 0 is a service that can do nothing, 10 one unconfined. What is left
  // is what it needs: the network, its sockets and the host's root.
  const std::string rating = e2e::runProgram(
      {"sh", "-c", "systemd-analyze security --offline=yes --no-pager " + e2e::shellQuote(unit) + " 2>&1"}, &status);
  std::smatch overall;
  ASSERT_TRUE(std::regex_search(rating, overall, std::regex("Overall exposure level for [^:]*: ([0-9.]+)"))) << rating;
  EXPECT_LE(std::strtod(overall[1].str().c_str(), nullptr), 1.1) << rating;
}

}  // namespace
