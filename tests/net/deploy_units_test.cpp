// The systemd units as systemd itself reads them: `systemd-analyze verify`
// on copies whose ExecStart names the program just built (verify refuses a
// command that is not there), with no complaint at all, not even a warning.

#include <gtest/gtest.h>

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

}  // namespace
