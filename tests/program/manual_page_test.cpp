// The manual page: it renders without warnings, says what a user needs, and
// installs where the install step puts manual pages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

TEST(ManualPage, TellsWhatTheProgramDoesTakesAndWrites) {
  if (!haveProgram("groff")) GTEST_SKIP() << "groff is not installed";
  // Plain text without overstriking or hyphenation, its lines joined.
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
                           "--help",
                           "--version",
                           "ZANK_APP_INBOX",
                           "SSH_CONNECTION",
                           "20261224T235959Z-K3F9QA-ZANK-APP.ART",
                           "without ever replacing a file",
                           "SERVING APPLICANTS",
                           "MaxConnections",
                           "socat TCP-LISTEN:2323,reuseaddr,fork EXEC:\"zank-app --telnet --inbox DIR\"",
                           "ForceCommand",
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
                           "SIGKILL",
                           "ulimit -n",
                           "syncterm"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

TEST(ManualPage, InstallsBesideTheProgram) {
  if (!haveProgram("cmake")) GTEST_SKIP() << "cmake is not on the PATH";
  const TempDirectory installed("zank-install");
  const fs::path prefix = installed.path();
  const fs::path buildDir = fs::path(ZANK_APP_BINARY).parent_path();
  int status = -1;
  const std::string log = runProgram(
      {"sh", "-c",
       "cmake --install " + shellQuote(buildDir.string()) + " --prefix " + shellQuote(prefix.string()) + " 2>&1"},
      &status);
  EXPECT_EQ(status, 0) << log;
  // The install step names every file it puts down; the page is among them.
  const fs::path page = prefix / "share" / "man" / "man1" / "zank-app.1";
  EXPECT_NE(log.find(page.string()), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(prefix / "bin" / "zank-app"));
  EXPECT_EQ(fileText(page), fileText(kPage));
}

}  // namespace
