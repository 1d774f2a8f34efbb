// The program as a door of a board: a stand-in board of the tests' own
// answers the call, negotiates, logs the caller in, writes DOOR32.SYS and
// runs the door on the caller's socket or on a terminal of its own; then
// carries on with the caller. Callers are our telnet client and Debian's
// telnet in tmux; the inbox, the board's socket and what the caller sees
// afterwards are checked.

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "door_board.h"
#include "pane_walk.h"
#include "served_program.h"
#include "support/role_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using net::BoardSetup;

// Returns the reason instead of skipping here, because GTEST_SKIP returns only from the function
// it stands in; the test itself has to do it. Empty means that the test can run.
std::string skipReason() {
  if (!net::commandAvailable("telnet")) return "telnet is not installed";
  if (!e2e::TmuxPane::available()) return "tmux is not installed";
  return {};
}

// An ASSERT that fails here ends only this helper, so callers look at HasFatalFailure() before
// they go on.
void logInInPane(AppPane& app, const net::Application& artist) {
  ASSERT_TRUE(app.showing("Handle: ")) << app.pane().capture();
  app.type(artist.answers[0]);
  // Waiting for the echo before Enter shows that the board has taken the whole handle.
  ASSERT_TRUE(app.showing("Handle: " + artist.answers[0])) << "the board echoes\n" << app.pane().capture();
  app.key("Enter");
  ASSERT_TRUE(app.showing("Real name: ")) << app.pane().capture();
  app.type(artist.answers[1]);
  app.key("Enter");
  ASSERT_TRUE(app.showing("hIt·eNTeR·oR·dIe")) << app.pane().capture();
}

// A call from Debian's telnet in tmux, behind a CP437 terminal as a BBS
// caller's is.
struct PaneCall {
  explicit PaneCall(const BoardSetup& setup) : board(setup) {}
  // The caller logged in at the board as `artist`, the door's title showing.
  void logIn(const net::Application& artist) {
    ASSERT_TRUE(board.listening());
    app = std::make_unique<AppPane>(std::to_string(board.port()),
                                    std::string(ZANK_CP437_TERMINAL) + " telnet -8 127.0.0.1");
    ASSERT_TRUE(app->launch());
    logInInPane(*app, artist);
  }
  net::DoorBoard board;
  std::unique_ptr<AppPane> app;
};

// A call from our own client.
struct ClientCall {
  explicit ClientCall(const BoardSetup& setup) : board(setup) {}
  testing::AssertionResult connected() {
    if (testing::AssertionResult listening = board.listening(); !listening) return listening;
    if (!client.connect(board.port())) return testing::AssertionFailure() << "the board took no call";
    return testing::AssertionSuccess();
  }
  // Logged in at the board as the first applicant, the door's title showing.
  testing::AssertionResult atTheTitle() {
    if (testing::AssertionResult called = connected(); !called) return called;
    if (const std::string failure = net::logInAtBoard(client, net::applicationFor(0), "\r"); !failure.empty()) {
      return testing::AssertionFailure() << failure;
    }
    if (!client.waitFor(net::titlePrompt())) return testing::AssertionFailure() << client.dump();
    return testing::AssertionSuccess();
  }
  net::DoorBoard board;
  net::TelnetClient client;
};

// The board is the caller's again: it reads a key with a plain blocking
// read and answers, and "g" ends the call.
void backAtTheBoard(AppPane& app) {
  ASSERT_TRUE(app.showing("Back at the board.")) << app.pane().capture();
  // No Enter follows the x, so the answer shows that a single key still reaches the board once the
  // door is gone.
  app.type("x");
  ASSERT_TRUE(app.showing("You pressed x.")) << app.pane().capture();
  app.type("g");
  ASSERT_TRUE(app.showing("Goodbye.")) << app.pane().capture();
  EXPECT_TRUE(app.waitEnded()) << "the board ends the call, and telnet with it";
}

TEST(DoorWithRealTelnet, AWholeApplicationThroughTheBoardThenTheBoardCarriesOn) {
  if (const std::string reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  for (const BoardSetup& setup : {BoardSetup{"on the caller's socket"},
                                  BoardSetup{"on the board's terminal", "stdio", "lf", "door32.sys", true}}) {
    SCOPED_TRACE(setup.name);
    PaneCall call(setup);
    const net::Application artist = net::applicationFor(3);
    call.logIn(artist);
    if (HasFatalFailure()) return;
    // The handle and the real name stand in the form as logged in.
    net::fillInAsArtist(*call.app, artist, 2);
    if (HasFatalFailure()) return;
    backAtTheBoard(*call.app);
    call.board.expectSocketAsBefore("ended status=0");
    net::expectOneArtistFile(call.board.inbox(), artist);
  }
}

TEST(DoorWithRealTelnet, ADoorKilledOutrightLeavesTheBoardsSocketAsItWas) {
  if (const std::string reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  for (const BoardSetup& setup : {BoardSetup{"on the caller's socket"}, BoardSetup{"on the board's terminal", "stdio"}}) {
    SCOPED_TRACE(setup.name);
    PaneCall call(setup);
    call.logIn(net::applicationFor(3));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(call.app->toMainMenu()) << call.app->pane().capture();
    const auto door = call.board.doorPid();
    ASSERT_TRUE(door);
    ASSERT_EQ(kill(*door, SIGKILL), 0);
    backAtTheBoard(*call.app);
    call.board.expectSocketAsBefore("ended signal=9");
    EXPECT_EQ(call.board.inbox().entries(), std::vector<std::string>{});
  }
}

// Our own client through the board, over every way a board writes the drop
// file and starts the door.
TEST(DoorThroughTheBoard, EveryDropFileAndWayInServesAWholeApplication) {
  const BoardSetup setups[] = {
      {"socket, CR LF, DOOR32.SYS, the file", "socket", "crlf", "DOOR32.SYS", false, "hangup"},
      {"socket, LF, door32.sys, the folder", "socket", "lf", "door32.sys", true, "hangup"},
      {"terminal, CR LF, door32.sys, the folder", "stdio", "crlf", "door32.sys", true, "hangup"},
      {"terminal, LF, DOOR32.SYS, the file, TERM ansi", "stdio", "lf", "DOOR32.SYS", false, "hangup", "1", "ansi"},
  };
  int session = 0;
  for (const BoardSetup& setup : setups) {
    SCOPED_TRACE(setup.name);
    ClientCall call(setup);
    ASSERT_TRUE(call.connected());
    // Each session its own role, answers and Enter.
    const std::string failure = net::runSession(call.client, session, net::SessionMode::Full, net::Reach::Door);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(call.client.shows({"Back at the board.", 0, 1, -1})) << call.client.dump();
    call.board.expectSocketAsBefore("ended status=0");
    net::SessionOutcome outcome;
    outcome.session = session;
    outcome.exitStatus = 0;
    EXPECT_EQ(net::inboxProblems(call.board.inbox().path(), {outcome}), std::vector<std::string>{});
    const std::string drop = call.board.dropFile(setup.file);
    EXPECT_EQ(drop.find('\r') != std::string::npos, setup.eol == "crlf") << "the board wrote the line ends asked";
    ++session;
  }
}

TEST(DoorThroughTheBoard, ACallerWithoutAnsiIsToldSoAndTheBoardCarriesOn) {
  for (const std::string comm : {"socket", "stdio"}) {
    SCOPED_TRACE(comm);
    BoardSetup setup{"ASCII", comm};
    setup.emulation = "0";
    ClientCall call(setup);
    ASSERT_TRUE(call.connected());
    EXPECT_EQ(net::logInAtBoard(call.client, net::applicationFor(0), "\r"), "");
    EXPECT_TRUE(call.client.waitFor({"This door needs an ANSI terminal.", 0, 0, -1})) << call.client.dump();
    EXPECT_TRUE(call.client.waitFor({"Back at the board.", 0, 1, -1})) << call.client.dump();
    call.client.sendKeys("y");
    EXPECT_TRUE(call.client.waitFor({"You pressed y.", 0, 1, -1})) << call.client.dump();
    call.board.expectSocketAsBefore("ended status=0");
    EXPECT_EQ(call.board.inbox().entries(), std::vector<std::string>{});
  }
}

TEST(DoorThroughTheBoard, ACallerWhoHangsUpEndsTheDoorAsAHangUp) {
  for (const std::string comm : {"socket", "stdio"}) {
    SCOPED_TRACE(comm);
    ClientCall call(BoardSetup{"hang-up", comm});
    ASSERT_TRUE(call.atTheTitle());
    call.client.drop();
    EXPECT_TRUE(call.board.reportShows("ended status=129")) << call.board.report();
    EXPECT_EQ(call.board.inbox().entries(), std::vector<std::string>{});
  }
}

// No shell of the caller's could continue a stopped door: Ctrl+Z is a key,
// here the one the title screen waits for.
TEST(DoorThroughTheBoard, CtrlZIsAKeyOnEitherWay) {
  for (const std::string comm : {"socket", "stdio"}) {
    SCOPED_TRACE(comm);
    ClientCall call(BoardSetup{"Ctrl+Z", comm});
    ASSERT_TRUE(call.atTheTitle());
    call.client.sendKeys("\x1a");
    EXPECT_TRUE(call.client.waitFor({"MoRe aBouT ZaNK", 18, 10, 10})) << call.client.dump();
  }
}

// The binary alone, started as a board would start it with a drop file
// that does not do: one line on standard error naming the line, status 2,
// and the caller's socket neither written to nor changed.
struct DirectRun {
  // The exit status, or 128 plus the signal's number. It stays -1 when the run could not be set
  // up, which no test expects, so such a run fails its test.
  int status = -1;
  std::string errors;
  std::string sent;  // what reached the caller
  int flagsBefore = -1, flagsAfter = -1;
};

// The door started as a board starts it: its drop file, in a folder of its
// own, names the board's end of a socket pair ("{fd}" in `dropText`); its
// standard error is kept, its standard input and output are /dev/null. The
// inbox is the drop file's folder unless named.
class DirectDoor {
 public:
  DirectDoor(const std::string& dropText, bool asFolder, const std::string& inbox = "") {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair_) != 0 || pipe(errors_) != 0) return;
    std::string text = dropText;
    for (auto at = text.find("{fd}"); at != std::string::npos; at = text.find("{fd}")) {
      text.replace(at, 4, std::to_string(pair_[0]));
    }
    writeFile(dir_.file("DOOR32.SYS"), text);
    const std::string path = asFolder ? dir_.path() : dir_.file("DOOR32.SYS");
    const std::string inboxPath = inbox.empty() ? dir_.path() : inbox;
    flagsBefore_ = fcntl(pair_[0], F_GETFL);
    child_ = fork();
    if (child_ == 0) {
      close(errors_[0]);
      close(pair_[1]);
      dup2(errors_[1], STDERR_FILENO);
      const int quiet = open("/dev/null", O_RDWR);
      dup2(quiet, STDIN_FILENO);
      dup2(quiet, STDOUT_FILENO);
      execl(net::appBinary().c_str(), net::appBinary().c_str(), "--door32", path.c_str(), "--inbox",
            inboxPath.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    closeOnce(errors_[1]);
  }
  ~DirectDoor() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    for (int* fd : {&pair_[0], &pair_[1], &errors_[0], &errors_[1]}) closeOnce(*fd);
  }
  DirectDoor(const DirectDoor&) = delete;
  DirectDoor& operator=(const DirectDoor&) = delete;

  int caller() const { return pair_[1]; }
  // The board lets go of the socket: the caller sees the door's end.
  void closeBoardEnd() { closeOnce(pair_[0]); }
  void hangUp() { closeOnce(pair_[1]); }
  // Once the door has ended: its standard error and status, the board's
  // socket's flags, and what the caller has not read yet.
  DirectRun end() {
    DirectRun run;
    if (child_ <= 0) return run;
    run.flagsBefore = flagsBefore_;
    char buffer[4096];
    for (ssize_t n; (n = read(errors_[0], buffer, sizeof buffer)) > 0;) run.errors.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (pair_[0] >= 0) run.flagsAfter = fcntl(pair_[0], F_GETFL);
    if (pair_[1] >= 0) {
      for (ssize_t n; (n = recv(pair_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) run.sent.append(buffer, static_cast<std::size_t>(n));
    }
    return run;
  }

 private:
  static void closeOnce(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  TempDirectory dir_;
  int pair_[2] = {-1, -1};
  int errors_[2] = {-1, -1};
  int flagsBefore_ = -1;
  pid_t child_ = -1;
};

DirectRun runDoorDirectly(const std::string& dropText, bool asFolder = false) {
  return DirectDoor(dropText, asFolder).end();
}

// A good drop file of eleven lines, with line `line` replaced if it is above 0. Lines count from
// 1, as in the door's messages: dropText(9, "45m") changes lines[8], the "45". The {fd} mark is
// left for the caller to fill in.
std::string dropText(int line = 0, const std::string& with = "") {
  std::vector<std::string> lines = {"2", "{fd}", "38400", "Stand-in Board 1.0", "1", "Dana Example", "Quill",
                                    "100", "45", "1", "1"};
  if (line > 0) lines[static_cast<std::size_t>(line - 1)] = with;
  std::string text;
  for (const std::string& each : lines) text += each + "\r\n";
  return text;
}

TEST(DoorDropFile, ABrokenOneIsOneLineOnStandardErrorAndStatus2) {
  const struct {
    const char* name;
    std::string text;
    std::string error;  // the line standard error holds, after "zank-app: <file>: "
  } cases[] = {
      {"empty", "", "line 1 (the comm type) is missing"},
      {"too short", dropText().substr(0, dropText().find("Dana")), "line 6 (the real name) is missing"},
      {"comm type a word", dropText(1, "telnet"), "line 1 (the comm type) is not a number"},
      {"comm type out of range", dropText(1, "7"), "line 1 (the comm type) is not 0, 1 or 2"},
      {"handle a word", dropText(2, "socket"), "line 2 (the comm handle) is not a number"},
      {"baud rate empty", dropText(3, ""), "line 3 (the baud rate) is not a number"},
      {"record number a word", dropText(5, "first"), "line 5 (the user's record number) is not a number"},
      {"security level a word", dropText(8, "high"), "line 8 (the security level) is not a number"},
      {"minutes with a unit", dropText(9, "45m"), "line 9 (the minutes left) is not a number"},
      {"emulation a name", dropText(10, "ANSI"), "line 10 (the emulation) is not a number"},
      {"node missing", dropText().substr(0, dropText().rfind("1\r\n")), "line 11 (the node number) is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DirectRun run = runDoorDirectly(c.text);
    EXPECT_EQ(run.status, 2);
    // The folder in the message differs from run to run, so only the start and the end are
    // compared. That the first newline is also the last character proves it is a single line.
    EXPECT_TRUE(run.errors.starts_with("zank-app: ") && run.errors.ends_with("/DOOR32.SYS: " + c.error + "\n") &&
                run.errors.find('\n') == run.errors.size() - 1)
        << run.errors;
    EXPECT_EQ(run.sent, "") << "the caller is told nothing";
    EXPECT_EQ(run.flagsAfter, run.flagsBefore);
  }
}

TEST(DoorDropFile, AMissingOneASerialLineAndAnAsciiCaller) {
  {
    TempDirectory empty;
    int status = -1;
    const std::string errors = e2e::runProgram(
        {"sh", "-c", net::appBinary() + " --door32 " + empty.path() + " 2>&1 >/dev/null </dev/null"}, &status, true);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(errors, "zank-app: no DOOR32.SYS or door32.sys in " + empty.path() + "\n");
    const std::string missing = e2e::runProgram(
        {"sh", "-c", net::appBinary() + " --door32 " + empty.file("DOOR32.SYS") + " 2>&1 >/dev/null </dev/null"},
        &status, true);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(missing, "zank-app: " + empty.file("DOOR32.SYS") + ": No such file or directory\n");
  }
  const DirectRun serial = runDoorDirectly(dropText(1, "1"));
  EXPECT_EQ(serial.status, 2);
  EXPECT_EQ(serial.errors,
            "zank-app: a serial line (DOOR32.SYS comm type 1) is not supported: the board must give a telnet socket "
            "(2) or standard input and output (0)\n");
  EXPECT_EQ(serial.sent, "");

  const DirectRun ascii = runDoorDirectly(dropText(10, "0"), true);
  EXPECT_EQ(ascii.status, 0);
  // The operator's log lines alone: nothing went wrong.
  EXPECT_TRUE(std::regex_match(ascii.errors, std::regex("zank-app\\[[0-9]+\\]: event=start how=door [^\n]* node=1\n"
                                                        "zank-app\\[[0-9]+\\]: event=end reason=no-ansi status=0 seconds=[0-9]+\n")))
      << ascii.errors;
  EXPECT_EQ(ascii.sent, "This door needs an ANSI terminal.\r\n");
  EXPECT_EQ(ascii.flagsAfter, ascii.flagsBefore);
}

// The door's log on standard error, the board's: its start names the board
// and the node (and nothing of the caller's names), its end the reason; an
// inbox that takes nothing is told on the caller's own line.
TEST(DoorLog, TheBoardAndTheNodeGoIntoTheLogAndARefusedInboxIsToldOnTheCallersLine) {
  const auto run = [](const std::string& inbox, bool readTitle) {
    DirectDoor door(dropText(11, "7"), false, inbox);
    door.closeBoardEnd();
    std::string sent;
    char buffer[4096];
    // The caller reads until the title's prompt shows, then hangs up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (door.caller() >= 0 && std::chrono::steady_clock::now() < until) {
      pollfd p{door.caller(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(door.caller(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      sent.append(buffer, static_cast<std::size_t>(n));
      if (readTitle && sent.find("hIt") != std::string::npos) break;
    }
    door.hangUp();
    DirectRun run = door.end();
    run.sent = sent;
    return run;
  };
  TempDirectory inbox;
  const DirectRun served = run(inbox.path(), true);
  EXPECT_EQ(served.status, 129);
  EXPECT_TRUE(std::regex_search(served.errors, std::regex("event=start how=door peer=- port=- board=\"Stand-in Board 1\\.0\" node=7\n"
                                                          "zank-app\\[[0-9]+\\]: event=ready glyphs=cp437 size=([0-9]+x[0-9]+|-)\n")))
      << served.errors;
  EXPECT_NE(served.errors.find("event=end reason=hung-up status=129"), std::string::npos) << served.errors;
  EXPECT_EQ(served.errors.find("Quill"), std::string::npos) << "the caller's names stay out of the log";
  EXPECT_EQ(served.errors.find("Dana"), std::string::npos);

  const DirectRun refused = run(inbox.file("gone"), false);
  EXPECT_EQ(refused.status, 75);
  EXPECT_EQ(refused.sent, "applications are closed for the moment, please call again later\r\n");
  const std::size_t start = refused.errors.find("event=start how=door peer=- port=- board=\"Stand-in Board 1.0\" node=7\n");
  EXPECT_NE(start, std::string::npos) << refused.errors;
  const std::size_t end = refused.errors.find("event=end reason=refused status=75 inbox=" + inbox.file("gone"));
  EXPECT_NE(end, std::string::npos) << refused.errors;
  EXPECT_LT(start, end) << "the start is logged first";
}

}  // namespace
