// The group's reader in the built program: --list of an inbox as sessions
// leave it, its JSON lines read by Python's own parser, and --show of an
// application whose answers hold control codes, through a pipe and in
// terminals of either encoding.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_outcome.h"
#include "support/placed_application.h"
#include "support/pty_process.h"
#include "support/temp_directory.h"
#include "support/tmux_pane.h"

namespace {

// The program with `args`, in the environment of a UTF-8 locale with no
// inbox set, `env` added ("NAME=value"); pipes for its output. Standard
// error is read after standard output: what these runs write there is one
// line.
Outcome runReader(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    unsetenv("ZANK_APP_INBOX");
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
    setenv("LC_ALL", "C.UTF-8", 1);
    for (const std::string& pair : env) putenv(const_cast<char*>(pair.c_str()));
    std::vector<char*> argv{const_cast<char*>(ZANK_APP_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(ZANK_APP_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  return outcomeOf(pid, out[0], err[0]);
}

void putFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A byte that a terminal would act on rather than show.
bool holdsAControl(std::string_view text, std::string_view allowed) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte == 0x7F) && allowed.find(c) == std::string_view::npos) return true;
  }
  return false;
}

// What the applicant typed as their handle and why: a face, a line feed and
// a forged answer line after it, an escape sequence that would clear the
// reader's screen, a bell, DEL.
const std::string kHandle = "\x01Zed";
const std::string kWhy = "art\n               HaNDLe \xc4 Forged\x1b[2J\x07\x7f!";

// Three applications, a damaged one, a temporary in progress and a stray
// file, as an inbox holds them.
struct Inbox {
  Inbox() {
    placeApplication(dir.path(), "20261224T235959Z-K3F9QA", Role::Artist, answersWithHandle(kHandle, kWhy));
    placeApplication(dir.path(), "20261101T080000Z-B0B0B0", Role::Musician, answersWithHandle("Tracker"));
    placeApplication(dir.path(), "20261224T101010Z-C0FFEE", Role::Distro, answersWithHandle("Node \"2\""));
    putFile(dir.file("20261130T000000Z-D00D00-ZANK-APP.WRT"), "not an application\r\n");
    putFile(dir.file(".zank-app-0f1e2d3c.tmp"), "half of one");
    putFile(dir.file("README.txt"), "left by someone\n");
  }
  std::string artist() const { return dir.file("20261224T235959Z-K3F9QA-ZANK-APP.ART"); }
  // Where a test keeps the JSON lines for a script to read.
  std::string json() const { return dir.file("list.json"); }
  TempDirectory dir;
};

// --list --json of the inbox, its lines kept in inbox.json().
Outcome listedAsJson(const Inbox& inbox) {
  Outcome list = runReader({"--list", "--json", inbox.dir.path()});
  putFile(inbox.json(), list.out);
  return list;
}

TEST(ReaderProgram, ListsTheInboxNewestFirst) {
  const Inbox inbox;
  const Outcome list = runReader({"--list", inbox.dir.path()});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err, "");
  const std::vector<std::string> lines = linesOf(list.out);
  ASSERT_EQ(lines.size(), 6u) << list.out;
  EXPECT_EQ(lines[0], "RECEIVED (UTC)       ROLE      HANDLE            FILE");
  const std::vector<std::pair<std::string, std::string>> starts = {
      {"2026-12-24 23:59:59  artist    ☺Zed              ", "20261224T235959Z-K3F9QA-ZANK-APP.ART"},
      {"2026-12-24 10:10:10  distro    Node \"2\"          ", "20261224T101010Z-C0FFEE-ZANK-APP.DIS"},
      {"2026-11-30 00:00:00  writer    -                 ",
       "20261130T000000Z-D00D00-ZANK-APP.WRT  damaged: line 1 is not the header box's"},
      {"2026-11-01 08:00:00  musician  Tracker           ", "20261101T080000Z-B0B0B0-ZANK-APP.MUS"},
      {"-                    -         -                 ", "README.txt  not an application: not an inbox name"},
  };
  for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(lines[i + 1], starts[i].first + starts[i].second);
  EXPECT_EQ(list.out.find(".zank-app-"), std::string::npos) << "the temporary is listed";

  // The inbox of the option, the configuration file or the variable, when
  // no folder is given.
  EXPECT_EQ(runReader({"--list"}, {"ZANK_APP_INBOX=" + inbox.dir.path()}).out, list.out);
  EXPECT_EQ(runReader({"--inbox", inbox.dir.path(), "--list"}).out, list.out);
  const TempDirectory settings("zank-config");
  putFile(settings.file("zank-app.conf"), "inbox = " + inbox.dir.path() + "\n");
  EXPECT_EQ(runReader({"--list", "--config", settings.file("zank-app.conf")}, {"ZANK_APP_INBOX=/nowhere"}).out, list.out);
}

// Each line one object that Python's json module takes, its fields what the
// inbox holds.
TEST(ReaderProgram, JsonLinesParse) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  const Inbox inbox;
  const Outcome list = listedAsJson(inbox);
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err, "");
  EXPECT_FALSE(holdsAControl(list.out, "\n"));
  const std::string script =
      "import json, sys\n"
      "keys = ['received', 'role', 'handle', 'file', 'status', 'reason']\n"
      "for line in open(sys.argv[1], encoding='utf-8', newline='\\n').read().split('\\n')[:-1]:\n"
      "    o = json.loads(line)\n"
      "    assert set(o) <= set(keys), o\n"
      "    sys.stdout.buffer.write(('|'.join(repr(o.get(k)) for k in keys) + '\\n').encode('utf-8'))\n";
  int status = -1;
  const std::string parsed = e2e::runProgram({"/usr/bin/python3", "-c", script, inbox.json()}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(parsed,
            "'2026-12-24T23:59:59Z'|'artist'|'☺Zed'|'20261224T235959Z-K3F9QA-ZANK-APP.ART'|'ok'|None\n"
            "'2026-12-24T10:10:10Z'|'distro'|'Node \"2\"'|'20261224T101010Z-C0FFEE-ZANK-APP.DIS'|'ok'|None\n"
            "'2026-11-30T00:00:00Z'|'writer'|None|'20261130T000000Z-D00D00-ZANK-APP.WRT'|'damaged'|"
            "\"line 1 is not the header box's\"\n"
            "'2026-11-01T08:00:00Z'|'musician'|'Tracker'|'20261101T080000Z-B0B0B0-ZANK-APP.MUS'|'ok'|None\n"
            "None|None|None|'README.txt'|'stray'|'not an inbox name'\n");
}

// A script opens every file the listing names, UTF-8 or not, by the name's
// bytes decoded from %XX.
TEST(ReaderProgram, AScriptOpensEveryFileByItsJsonName) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  const Inbox inbox;
  for (const std::string name : {"latin1 caf\xe9", "100% \xff\xfe", "line\nfeed", "caf\xc3\xa9 %41"}) {
    putFile(inbox.dir.file(name), "left by someone\n");
  }
  const Outcome list = listedAsJson(inbox);
  EXPECT_EQ(list.status, 0);
  const std::string script =
      "import json, os, sys, urllib.parse\n"
      "folder = os.fsencode(sys.argv[2])\n"
      "for line in open(sys.argv[1], encoding='utf-8').read().splitlines():\n"
      "    name = urllib.parse.unquote_to_bytes(json.loads(line)['file'])\n"
      "    with open(os.path.join(folder, name), 'rb'):\n"
      "        print(len(name))\n";
  int status = -1;
  const std::string opened = e2e::runProgram({"/usr/bin/python3", "-c", script, inbox.json(), inbox.dir.path()}, &status);
  EXPECT_EQ(status, 0) << opened;
  EXPECT_EQ(linesOf(opened).size(), 5u + 4) << list.out;
}

// The lines of the artist's file as a UTF-8 terminal shows them: the
// answers' control codes as their glyphs, on the line they belong to.
void expectTheArtistInUtf8(const std::string& shown) {
  EXPECT_FALSE(holdsAControl(shown, "\n"));
  EXPECT_TRUE(shown.starts_with("┌────")) << shown;
  EXPECT_NE(shown.find("               HaNDLe ─ ☺Zed\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("      WHy∙yoU∙WaNT∙iN ─ art◙               HaNDLe ─ Forged←[2J•⌂!\n"), std::string::npos)
      << shown;
  EXPECT_EQ(linesOf(shown).size(), 6u + 2 + 7);
}

TEST(ReaderProgram, ShowsAnApplicationsControlCodesAsGlyphs) {
  const Inbox inbox;
  const Outcome shown = runReader({"--show", inbox.artist()});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  expectTheArtistInUtf8(shown.out);
  // TERM speaks of a terminal, and standard output is none: still UTF-8.
  EXPECT_EQ(runReader({"--show", inbox.artist()}, {"TERM=ansi"}).out, shown.out);
}

// The bytes of the header box's top left corner and dash in CP437, and the
// stand-ins of the face, the line feed, the escape, the bell and DEL.
void expectTheArtistInCp437(const std::string& shown) {
  EXPECT_NE(shown.find("\xda\xc4\xc4\xc4"), std::string::npos);
  EXPECT_EQ(shown.find("\xe2\x94"), std::string::npos) << "UTF-8 box glyphs";
  EXPECT_NE(shown.find("HaNDLe \xc4 oZed"), std::string::npos);
  EXPECT_NE(shown.find("art\xdb               HaNDLe \xc4 Forged<[2J\xf9^!"), std::string::npos);
}

TEST(ReaderProgram, ShowsCp437BytesWhereTheLocaleSaysSo) {
  const Inbox inbox;
  const Outcome shown = runReader({"--show", inbox.artist()}, {"LC_ALL=en_US.CP437"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_FALSE(holdsAControl(shown.out, "\n"));
  expectTheArtistInCp437(shown.out);
}

// In a terminal the program's own rules: TERM=ansi is a CP437 terminal,
// xterm one of UTF-8. The terminal turns each "\n" into CR LF.
TEST(ReaderProgram, ShowsOnATerminalInItsEncoding) {
  const Inbox inbox;
  for (const char* term : {"ansi", "xterm-256color"}) {
    SCOPED_TRACE(term);
    PtyProcess::Options options;
    options.keepOutput = true;
    PtyProcess shown({ZANK_APP_BINARY, "--show", inbox.artist()}, {std::string("TERM=") + term, "LANG=C.UTF-8"},
                     inbox.dir.path(), options);
    ASSERT_TRUE(shown.launched());
    EXPECT_EQ(shown.wait(), 0);
    EXPECT_FALSE(holdsAControl(shown.output(), "\r\n"));
    std::string lines = shown.output();
    for (std::size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.erase(at, 1);
    if (std::string_view(term) == "ansi") {
      expectTheArtistInCp437(lines);
    } else {
      expectTheArtistInUtf8(lines);
    }
  }
}

TEST(ReaderProgram, WhatCannotBeReadIsOneLineAndItsStatus) {
  const Inbox inbox;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string damaged = inbox.dir.file("20261130T000000Z-D00D00-ZANK-APP.WRT");
  const Case cases[] = {
      {{"--list", inbox.dir.file("gone")}, 1, "zank-app: " + inbox.dir.file("gone") + ": No such file or directory\n"},
      {{"--list", "--json", inbox.artist()}, 1, "zank-app: " + inbox.artist() + ": Not a directory\n"},
      {{"--show", damaged}, 1, "zank-app: " + damaged + ": damaged: line 1 is not the header box's\n"},
      {{"--show", inbox.dir.path()}, 1, "zank-app: " + inbox.dir.path() + ": a folder, not a file\n"},
      // An empty configuration file, whatever the machine's holds.
      {{"--list", "--config", "/dev/null"}, 2,
       "zank-app: --list needs a folder, or an inbox (--inbox, the configuration file or ZANK_APP_INBOX)\n"},
      {{"--show"}, 2, "zank-app: option '--show' needs a value (see zank-app --help)\n"},
      {{"--json", "--show", inbox.artist()}, 2, "zank-app: --json goes with --list\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome outcome = runReader(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
}

}  // namespace
