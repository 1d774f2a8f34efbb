// The manual page: it renders without warnings, says what a user needs, and
// installs where the install step puts manual pages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/installed_copy.h"
#include "support/temp_directory.h"
#include "support/tmux_pane.h"

namespace {

using e2e::runProgram;
using e2e::shellQuote;
using e2e::TmuxPane;

namespace fs = std::filesystem;

const fs::path kPage = fs::path(ZANK_SOURCE_ROOT) / "doc" / "zank-app.1";

bool haveProgram(const std::string& name) {
  int status = -1;
  runProgram({"sh", "-c", "command -v " + name + " >/dev/null"}, &status);
  return status == 0;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ManualPage, RendersWithoutWarnings) {
  if (!haveProgram("groff")) GTEST_SKIP() << "groff is not installed";
  int status = -1;
  // All warnings on; the formatted page itself is thrown away, the warnings kept.
  const std::string warnings =
      runProgram({"sh", "-c", "groff -man -Tutf8 -ww -z " + shellQuote(kPage.string()) + " 2>&1"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(warnings, "");
  if (haveProgram("man")) {
    const std::string manWarnings = runProgram(
        {"sh", "-c", "MANWIDTH=80 man --warnings -l " + shellQuote(kPage.string()) + " 2>&1 >/dev/null"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(manWarnings, "");
  }
}

// The page as plain text without overstriking or hyphenation, its lines
// joined and its blanks run together.
std::string renderedText() {
  const std::string rendered =
      runProgram({"sh", "-c", "groff -man -rHY=0 -Tascii -P-cbou " + shellQuote(kPage.string())});
  std::string text;
  for (char c : rendered) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank) {
      text += c;
    } else if (!text.empty() && text.back() != ' ') {
      text += ' ';
    }
  }
  return text;
}

// The one socat line that README and manual give for serving applicants.
const std::string kSocatLine =
    "socat TCP-LISTEN:2323,bind=ADDR,reuseaddr,fork,backlog=1024,max-children=64,nodelay "
    "EXEC:\"zank-app --telnet --inbox /var/lib/zank-app/inbox\",nofork";

TEST(ManualPage, TellsWhatTheProgramDoesTakesAndWrites) {
  if (!haveProgram("groff")) GTEST_SKIP() << "groff is not installed";
  const std::string text = renderedText();
  for (const char* part : {"NAME",
                           "SYNOPSIS",
                           "DESCRIPTION",
                           "KEYS",
                           "FILES",
                           "EXIT STATUS",
                           "ENVIRONMENT",
                           "Without options",
                           "OPTIONS",
                           "--telnet",
                           "--inbox DIR",
                           "--idle-timeout MINUTES",
                           "--list [DIR]",
                           "--json",
                           "--show FILE",
                           "newest first",
                           "zank-app --list --json /var/lib/zank-app/inbox",
                           "zank-app --show /var/lib/zank-app/inbox/20261224T235959Z-K3F9QA-ZANK-APP.ART",
                           "--help",
                           "--version",
                           "ZANK_APP_INBOX",
                           "SSH_CONNECTION",
                           "20261224T235959Z-K3F9QA-ZANK-APP.ART",
                           "without ever replacing a file",
                           "SERVING APPLICANTS",
                           "ZANK-APP.MDR",
                           "ZANK-APP.DIS",
                           "ZANK-APP.CUR",
                           "ZANK-APP.ART",
                           "ZANK-APP.MUS",
                           "ZANK-APP.WRT",
                           "Ctrl+C",
                           "Backspace",
                           "Esc",
                           "Enter",
                           "Up, Down",
                           "Left, Right",
                           "COLORTERM",
                           "ZANK_APP_COLORS",
                           "TERM",
                           "LC_ALL",
                           "LANG",
                           "ZANK_APP_BLINK",
                           "129",
                           "143",
                           "replaced only then",
                           "syncterm",
                           "websockify --web /usr/local/share/zank-app/web 8080 127.0.0.1:2323",
                           "zank-app-web.service",
                           "LoadCredential=",
                           "zank-web-direct",
                           "SIGKILL",
                           "ulimit -n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

TEST(ManualPage, TellsAnOperatorHowToServeApplicantsSafely) {
  if (!haveProgram("groff")) GTEST_SKIP() << "groff is not installed";
  const std::string text = renderedText();
  for (const std::string& part : std::initializer_list<std::string>{
           // The package, which makes them itself and starts nothing.
           "make deb builds the packages", "/usr/share/doc/zank-app/examples", "no unit is enabled or started",
           "Purging the package keeps the inbox",
           // The inbox and its accounts, made as the commands say.
           "/var/lib/zank-app/inbox", "apply:zank-readers with mode 2750", "groupadd --system zank-readers",
           "--shell /usr/local/libexec/zank-app/zank-app-login apply", "passwd -d apply",
           "install -d -o apply -g zank-readers -m 2750 /var/lib/zank-app/inbox", "0640",
           // systemd: the limits, and what happens past them.
           "MaxConnections=64", "MaxConnectionsPerSource=8", "accepts the connection and closes it at once",
           "it does not wait", "UMask=0027", "PrivateNetwork=yes", "SuccessExitStatus=129",
           "systemd-analyze security zank-app@.service", "/var/lib/private",
           // Mail to the group.
           "zank-app-mail.path", "ZANK_APP_MAIL_TO", "${SENDMAIL:-/usr/sbin/sendmail} -t -oi", "/var/lib/zank-app-mail",
           // socat, inetd and SSH.
           kSocatLine, "nowait.600 is a rate, not a limit on the sessions at once", "Match User apply",
           "ForceCommand /usr/local/libexec/zank-app/zank-app-login", "PermitEmptyPasswords yes",
           "DisableForwarding yes", "UnusedConnectionTimeout 1m", "not in /etc/shells"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

TEST(ManualPage, ReadmeGivesTheManualsSocatLine) {
  EXPECT_NE(fileText(fs::path(ZANK_SOURCE_ROOT) / "README.md").find(kSocatLine), std::string::npos) << kSocatLine;
}

// man-pages(7)'s order, with the page's own sections between OPTIONS and
// ENVIRONMENT; a full date; commands and options with \- (a minus, which
// copies and searches as one, where "-" may be set as a hyphen).
TEST(ManualPage, KeepsTheUsualFormOfAPage) {
  const std::string source = fileText(kPage);
  std::vector<std::string> sections;
  std::istringstream lines(source);
  std::string titleLine;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".TH ")) titleLine = line;
    if (line.starts_with(".SH ")) sections.push_back(line.substr(4));
  }
  const std::vector<std::string> order = {"NAME",        "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT",
                                          "FILES",       "EXIT STATUS", "EXAMPLES",  "SEE ALSO"};
  std::size_t next = 0;
  for (const std::string& section : sections) {
    if (next < order.size() && section == order[next]) ++next;
  }
  EXPECT_EQ(next, order.size()) << testing::PrintToString(sections);
  EXPECT_EQ(sections.back(), "SEE ALSO");
  EXPECT_TRUE(std::regex_search(titleLine, std::regex("^\\.TH \\S+ 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\""))) << titleLine;

  std::istringstream page(source);
  const std::regex plainMinus("(^|[\\s\"(\\[|])--?[A-Za-z]|(zank|systemd|mail|daemon)-");
  int number = 0;
  for (std::string line; std::getline(page, line);) {
    ++number;
    if (line.starts_with(".TH ") || line.starts_with(".\\\"")) continue;
    EXPECT_FALSE(std::regex_search(line, plainMinus)) << "line " << number << ": " << line;
  }
}

TEST(ManualPage, InstallsBesideTheProgram) {
  if (!haveProgram("cmake")) GTEST_SKIP() << "cmake is not on the PATH";
  const InstalledCopy copy;
  EXPECT_TRUE(copy.installed()) << copy.log();
  // The install step names every file it puts down; the page is among them.
  const std::string page = copy.file("share/man/man1/zank-app.1");
  EXPECT_NE(copy.log().find(page), std::string::npos) << copy.log();
  EXPECT_TRUE(fs::exists(copy.file("bin/zank-app")));
  EXPECT_EQ(fileText(page), fileText(kPage));
}

}  // namespace
