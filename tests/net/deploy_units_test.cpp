// What an operator installs to serve applicants, from a real `cmake
// --install` into a fresh prefix: every file where it goes with the paths of
// that prefix filled in; the units as systemd itself reads them
// (`systemd-analyze verify`, their manual found through MANPATH, without a
// word); the sessions' sandbox as systemd's security review scores it; and
// the web door's caps, in its units and nginx's site, as they hold together
// (systemd-socket-activate, which the web tests serve through, has none).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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
           {unitDir + "zank-app-web.socket", false, false},
           {unitDir + "zank-app-web@.service", false, true},
           {"share/doc/zank-app/deploy/zank-app-web.nginx", false, true},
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
                           "zank-app-mail.service", "zank-app-web.socket", "zank-app-web@.service"}) {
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

TEST(DeployUnits, EachSessionServiceIsExposedNoMoreThanOnePoint) {
  if (!net::commandAvailable("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  for (const char* unit : {"zank-app@.service", "zank-app-web@.service"}) {
    const std::string report = e2e::runProgram(
        {"systemd-analyze", "security", "--offline=true", "--no-pager", copy.file(std::string(kUnitDir) + unit)});
    std::smatch level;
    ASSERT_TRUE(std::regex_search(report, level, std::regex("Overall exposure level for [^:]+: ([0-9.]+)"))) << report;
    EXPECT_LE(std::stod(level[1].str()), 1.0) << unit << "\n" << report;
  }
}

// The value of the last line that sets `key` in a unit: what systemd takes.
std::string unitSetting(const std::string& text, const std::string& key) {
  std::string value;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key + "=")) value = line.substr(key.size() + 1);
  }
  return value;
}

// The lines from the first that starts with `from` to the end.
std::string linesFrom(const std::string& text, const std::string& from) {
  const std::size_t at = text.find("\n" + from);
  return at == std::string::npos ? std::string() : text.substr(at + 1);
}

// Each number in the site, as `pattern`'s first group matches it.
std::vector<std::string> siteValues(const std::string& site, const std::string& pattern) {
  std::vector<std::string> values;
  const std::regex expression(pattern);
  for (auto match = std::sregex_iterator(site.begin(), site.end(), expression); match != std::sregex_iterator();
       ++match) {
    values.push_back((*match)[1].str());
  }
  return values;
}

TEST(DeployUnits, TheWebDoorsCapsHoldTogetherInItsUnitsAndNginxsSite) {
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  const std::string socket = readFile(copy.file(std::string(kUnitDir) + "zank-app-web.socket"));
  const std::string service = readFile(copy.file(std::string(kUnitDir) + "zank-app-web@.service"));
  const std::string telnetSocket = readFile(copy.file(std::string(kUnitDir) + "zank-app.socket"));
  const std::string telnetService = readFile(copy.file(std::string(kUnitDir) + "zank-app@.service"));
  const std::string site = readFile(copy.file("share/doc/zank-app/deploy/zank-app-web.nginx"));

  // One session per connection, on a socket only nginx's group reaches.
  EXPECT_EQ(unitSetting(socket, "Accept"), "yes");
  EXPECT_EQ(unitSetting(socket, "SocketGroup"), "www-data");
  EXPECT_EQ(unitSetting(socket, "SocketMode"), "0660");
  const std::string path = unitSetting(socket, "ListenStream");
  EXPECT_EQ(path, "/run/zank-app/web.sock");
  EXPECT_EQ(siteValues(site, R"(proxy_pass http://unix:([^:]+):;)"), std::vector<std::string>{path});
  // nginx tells the session who came, over what the client said.
  EXPECT_EQ(siteValues(site, R"(proxy_set_header X-Real-IP (\S+);)"), std::vector<std::string>{"$remote_addr"});

  // The caps: the site's per address as the telnet socket's, and its cap on
  // them all as many as the socket starts sessions.
  const std::vector<std::string> caps = siteValues(site, R"(limit_conn (zank_app_web_\w+ \d+);)");
  const std::vector<std::string> expected{"zank_app_web_address " + unitSetting(telnetSocket, "MaxConnectionsPerSource"),
                                          "zank_app_web_server " + unitSetting(socket, "MaxConnections")};
  EXPECT_EQ(caps, expected);
  EXPECT_EQ(unitSetting(socket, "MaxConnections"), unitSetting(telnetSocket, "MaxConnections"));
  EXPECT_NE(site.find("limit_conn_zone $binary_remote_addr zone=zank_app_web_address:"), std::string::npos) << site;
  EXPECT_NE(site.find("limit_conn_zone $server_name zone=zank_app_web_server:"), std::string::npos) << site;
  // nginx never ends a session its limit (60 minutes) has not.
  const std::vector<std::string> timeouts = siteValues(site, R"(proxy_read_timeout (\d+)m;)");
  ASSERT_EQ(timeouts.size(), 1U) << site;
  EXPECT_GT(std::stoi(timeouts[0]), 60);

  // The web session runs as the telnet session does, in the same sandbox
  // and within the same limits, with --web for --telnet.
  EXPECT_EQ(unitSetting(service, "ExecStart"), std::regex_replace(unitSetting(telnetService, "ExecStart"),
                                                                  std::regex(" --telnet "), " --web "));
  const std::string sandbox = linesFrom(telnetService, "# The inbox is apply");
  ASSERT_NE(sandbox, "");
  EXPECT_EQ(linesFrom(service, "# The inbox is apply"), sandbox);
  for (const char* key : {"StandardInput", "StandardOutput", "StandardError", "SuccessExitStatus", "CollectMode"}) {
    EXPECT_EQ(unitSetting(service, key), unitSetting(telnetService, key)) << key;
  }
}

}  // namespace
