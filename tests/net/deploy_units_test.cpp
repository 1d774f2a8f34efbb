// The systemd units as systemd itself reads them: `systemd-analyze verify`
// on copies whose ExecStart names the program just built (verify refuses a
// command that is not there), with no complaint at all, not even a warning;
// and the web front door's confinement as `systemd-analyze security` rates it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "support/role_run.h"
#include "served_program.h"
#include "support/tmux_pane.h"

namespace {

const std::string kDeploy = std::string(ZANK_SOURCE_ROOT) + "deploy/";

std::string unitWithBinary(const std::string& name) {
  return std::regex_replace(readFile(kDeploy + name), std::regex("/usr/local/bin/zank-app"), net::appBinary());
}

TEST(DeployUnits, SystemdVerifiesTheSocketAndTheServiceWithoutComplaint) {
  if (!net::commandAvailable("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  TempDirectory units;
  for (const char* name : {"zank-app.socket", "zank-app@.service"}) {
    const std::string text = unitWithBinary(name);
    ASSERT_FALSE(text.empty()) << name;
    writeFile(units.file(name), text);
  }
  int status = -1;
  const std::string report = e2e::runProgram({"sh", "-c",
                                              "systemd-analyze verify --man=no " +
                                                  e2e::shellQuote(units.file("zank-app.socket")) + " " +
                                                  e2e::shellQuote(units.file("zank-app@.service")) + " 2>&1"},
                                             &status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report, "");
}

TEST(DeployUnits, TheWebFrontDoorVerifiesAndIsConfinedAsFarAsANetworkDaemonCanBe) {
  if (!net::commandAvailable("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  if (!net::commandAvailable("websockify")) GTEST_SKIP() << "websockify is not installed (verify needs the command)";
  TempDirectory units;
  const std::string unit = units.file("zank-app-web.service");
  writeFile(unit, readFile(kDeploy + "zank-app-web.service"));
  int status = -1;
  const std::string report =
      e2e::runProgram({"sh", "-c", "systemd-analyze verify --man=no " + e2e::shellQuote(unit) + " 2>&1"}, &status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report, "");

  // 0 is a service that can do nothing, 10 one unconfined. What is left
  // is what it needs: the network, its sockets and the host's root.
  const std::string rating = e2e::runProgram(
      {"sh", "-c", "systemd-analyze security --offline=yes --no-pager " + e2e::shellQuote(unit) + " 2>&1"}, &status);
  std::smatch overall;
  ASSERT_TRUE(std::regex_search(rating, overall, std::regex("Overall exposure level for [^:]*: ([0-9.]+)"))) << rating;
  EXPECT_LE(std::strtod(overall[1].str().c_str(), nullptr), 1.1) << rating;
}

}  // namespace
