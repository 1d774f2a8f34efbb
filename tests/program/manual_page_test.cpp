// The manual page: it renders without warnings, says what a user needs, and
// installs where the install step puts manual pages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// The page in the source tree. The rendering and form tests read this copy, and the install test
// compares the installed file with it.
const fs::path kPage = fs::path(ZANK_SOURCE_ROOT) / "doc" / "zank-app.1";

// Asks the shell's `command -v` and goes by its exit status. The name goes into the command
// unquoted, so it must be a plain word. Starting from -1, a status that is never set counts as not
// found.
bool haveProgram(const std::string& name) {
  int status = -1;
  runProgram({"sh", "-c", "command -v " + name + " >/dev/null"}, &status);
  return status == 0;
}

// Binary mode keeps the bytes as they are, so two files can be compared exactly. A file that can't
// be opened gives an empty string, not an error.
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
    // The order of the redirections matters: standard error first joins the captured output, and
    // only then does standard output go to /dev/null. The other way round both would be discarded
    // and the test could see no warning. MANWIDTH fixes the line length, so warnings about line
    // breaking don't depend on where the test runs.
    const std::string manWarnings = runProgram(
        {"sh", "-c", "MANWIDTH=80 man --warnings -l " + shellQuote(kPage.string()) + " 2>&1 >/dev/null"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(manWarnings, "");
  }
}

// The page as plain text without overstriking or hyphenation, as a reader
// sees it.
std::string renderedPage() {
  return runProgram({"sh", "-c", "groff -man -rHY=0 -Tascii -P-cbou " + shellQuote(kPage.string()) + " 2>/dev/null"});
}

// The rendered page's lines joined and its blanks run together.
std::string joined(const std::string& rendered) {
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

std::string renderedText() { return joined(renderedPage()); }

// The rendered lines of the section `name`, its heading left out.
std::vector<std::string> renderedSection(const std::string& name) {
  std::istringstream page(renderedPage());
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(page, line);) {
    const bool heading = !line.empty() && line[0] != ' ';
    if (heading) inside = line == name;
    if (inside && !heading) lines.push_back(line);
  }
  return lines;
}

// The source lines of the section `name`, its heading left out.
std::vector<std::string> sourceSection(const std::string& name) {
  std::istringstream page(fileText(kPage));
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(page, line);) {
    const bool heading = line.starts_with(".SH ");
    if (heading) inside = line == ".SH " + name;
    if (inside && !heading) lines.push_back(line);
  }
  return lines;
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
                           "JOURNAL_STREAM",
                           "--ssh",
                           "umask 027",
                           "--config FILE",
                           "CONFIGURATION FILE",
                           "/etc/zank-app/zank-app.conf",
                           "ListenStream=2424",
                           "journalctl -u 'zank-app@*' -p err",
                           "event=no-syslog socket=/dev/log",
                           "zank-app.logrotate",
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
                           "ln -s ../sites-available/zank-app-web.nginx /etc/nginx/sites-enabled/",
                           "zank-app-web.socket",
                           "echo 'web-origin = https://apply.example.org'",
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
           "it does not wait", "UMask=0027", "PrivateNetwork=yes", "SuccessExitStatus=129 75",
           "systemd-analyze security zank-app@.service", "/var/lib/private",
           // Mail to the group.
           "zank-app-mail.path", "ZANK_APP_MAIL_TO", "${SENDMAIL:-/usr/sbin/sendmail} -t -oi", "/var/lib/zank-app-mail",
           "systemctl enable --now zank-app-mail.path zank-app-mail.timer", "msmtp-mta",
           "SENDMAIL=/usr/bin/msmtp --host=smtp.example.org --port=587 --tls=on --from=zank-app@example.org",
           // socat, inetd and SSH.
           kSocatLine, "nowait.600 is a rate, not a limit on the sessions at once", "Match User apply",
           "ForceCommand /usr/local/libexec/zank-app/zank-app-login", "PermitEmptyPasswords yes",
           "DisableForwarding yes", "UnusedConnectionTimeout 1m", "not in /etc/shells"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// Each example's commands a step in from the sentence that brings them,
// and every sentence back at the section's margin: an example left open
// sets the prose after it as commands, and each later example a step
// deeper.
TEST(ManualPage, SetsEachExampleApartFromTheProseAroundIt) {
  if (!haveProgram("groff")) GTEST_SKIP() << "groff is not installed";
  const std::vector<std::string> source = sourceSection("EXAMPLES");
  const auto examples = static_cast<std::size_t>(std::count(source.begin(), source.end(), ".EX"));
  // Paragraphs as blank lines part them, by the margin of their first line.
  struct Paragraph {
    std::size_t margin;
    std::vector<std::string> lines;
  };
  std::vector<Paragraph> paragraphs;
  bool parted = true;
  for (const std::string& line : renderedSection("EXAMPLES")) {
    const std::size_t margin = line.find_first_not_of(' ');
    if (margin == std::string::npos) {
      parted = true;
      continue;
    }
    if (parted) paragraphs.push_back({margin, {}});
    paragraphs.back().lines.push_back(line);
    parted = false;
  }
  ASSERT_GE(examples, 2u);
  ASSERT_GE(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs.size(), 2 * examples) << "a sentence and its commands for each example";
  const std::size_t prose = paragraphs[0].margin;
  const std::size_t commands = paragraphs[1].margin;
  EXPECT_GT(commands, prose);
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const Paragraph& paragraph = paragraphs[i];
    const bool sentence = i % 2 == 0;
    EXPECT_EQ(paragraph.margin, sentence ? prose : commands) << paragraph.lines[0];
    // A sentence's lines all start at its margin; a command's go on further in.
    for (const std::string& line : paragraph.lines) {
      const std::size_t margin = line.find_first_not_of(' ');
      EXPECT_TRUE(sentence ? margin == prose : margin >= commands) << line;
    }
  }
}

// FILES names every unit there is, where it goes.
TEST(ManualPage, NamesEveryUnitInFiles) {
  if (!haveProgram("groff")) GTEST_SKIP() << "groff is not installed";
  std::string files;
  for (const std::string& line : renderedSection("FILES")) files += line + "\n";
  const std::string text = " " + joined(files);
  EXPECT_NE(text.find(" lib/systemd/system/"), std::string::npos) << text;
  const std::regex unitName("zank-app[-@.a-z]*\\.(socket|service|path|timer)");
  std::vector<std::string> units;
  for (const auto& entry : fs::directory_iterator(fs::path(ZANK_SOURCE_ROOT) / "deploy")) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".in")) name.resize(name.size() - 3);
    if (std::regex_match(name, unitName)) units.push_back(name);
  }
  EXPECT_GE(units.size(), 6u) << testing::PrintToString(units);
  // A name of its own, not the end of a longer one.
  const auto named = [&](const std::string& unit) {
    for (auto at = text.find(unit); at != std::string::npos; at = text.find(unit, at + 1)) {
      const char after = at + unit.size() < text.size() ? text[at + unit.size()] : ' ';
      if ((text[at - 1] == ' ' || text[at - 1] == '/') && (after == ' ' || after == ',')) return true;
    }
    return false;
  };
  for (const std::string& unit : units) EXPECT_TRUE(named(unit)) << unit;
}

TEST(ManualPage, ReadmeGivesTheManualsSocatLine) {
  // The README is searched as raw text, without joining lines, so the command has to stand there
  // on one unbroken line.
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
    // The heading is what follows the four characters of ".SH ". Quotes around it would be kept,
    // and it would then not match the names below.
    if (line.starts_with(".SH ")) sections.push_back(line.substr(4));
  }
  const std::vector<std::string> order = {"NAME",        "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT",
                                          "FILES",       "EXIT STATUS", "EXAMPLES",  "SEE ALSO"};
  // Walks the page's sections once and moves on only when the next expected name turns up, so
  // other sections may stand in between. After OPTIONS `next` is 4; KEYS leaves it there and
  // ENVIRONMENT makes it 5. Were FILES to come before ENVIRONMENT, it would be passed over, and
  // `next` would stop at 5 instead of reaching 9.
  std::size_t next = 0;
  for (const std::string& section : sections) {
    if (next < order.size() && section == order[next]) ++next;
  }
  EXPECT_EQ(next, order.size()) << testing::PrintToString(sections);
  // The walk above would accept further sections after the last expected one; this doesn't.
  EXPECT_EQ(sections.back(), "SEE ALSO");
  // A page without a .TH line leaves titleLine empty and fails here too.
  EXPECT_TRUE(std::regex_search(titleLine, std::regex("^\\.TH \\S+ 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\""))) << titleLine;

  std::istringstream page(source);
  // The first alternative finds one or two bare dashes before a letter, at the start of a line or
  // after a blank, quote, opening bracket or bar: "--list" matches, while "\-\-list" doesn't, as a
  // backslash precedes each dash. The second finds a bare hyphen after the listed name parts, so
  // "zank-app" matches and "zank\-app" doesn't. An ordinary compound such as "read-only" passes.
  const std::regex plainMinus("(^|[\\s\"(\\[|])--?[A-Za-z]|(zank|systemd|mail|daemon)-");
  int number = 0;
  for (std::string line; std::getline(page, line);) {
    ++number;
    // The title line holds a date with plain hyphens, and comment lines are never typeset. The
    // count goes up before this skip, so a failure reports the line's true number in the source.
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
  // Equal bytes show that the page is installed unchanged and uncompressed. A missing installed
  // page would read as empty and differ from any page with text.
  EXPECT_EQ(fileText(page), fileText(kPage));
}

}  // namespace
