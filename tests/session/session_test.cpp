// The real terminal layer on a pseudo-terminal: a child process runs a
// console script on it, the test plays the user and the terminal on the
// other side.

#include "session/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "terminal/blink_cycle.h"
#include "console/console.h"
#include "console/output_file.h"
#include "session/pty_transport.h"
#include "console/run.h"
#include "support/pty_process.h"
#include "support/syscall_probe.h"
#include "support/temp_directory.h"
#include "support/hex_bytes.h"

namespace {

// The bound a network session has.
constexpr std::size_t kQueueLimit = 64 * 1024;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

// The script gets the console, the run's file and a pipe to report on.
using Script = std::function<void(Console&, OutputFile&, int report)>;

void reportLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  const ssize_t n = write(fd, text.data(), text.size());
  (void)n;
}

std::string withoutSequences(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      out += bytes[i];
      continue;
    }
    ++i;  // the '['
    while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7E)) ++i;
    ++i;  // the final byte
  }
  return out;
}

// A script run on the shared pseudo-terminal driver, with a pipe the script
// reports on and the pid of the process that holds the terminal.
class PtyRun {
 public:
  struct Options {
    int rows = 25;
    int cols = 80;
    // The script in a process group of its own under a waiting parent, as a
    // shell's job: then stop signals really stop it.
    bool ownGroup = false;
    std::string directory = ".";
    DisplayProfile profile{};
    const ::Clock* clock = nullptr;  // the steady clock when null
    SessionLimits limits{};          // a local run's unless set
  };

  PtyRun(Script script, Options options) {
    int reportPipe[2], pidPipe[2];
    if (pipe(reportPipe) != 0 || pipe(pidPipe) != 0) return;
    PtyProcess::Options pty;
    pty.rows = options.rows;
    pty.cols = options.cols;
    pty.keepStderr = pty.holdTerminal = pty.keepOutput = true;
    process_.emplace(
        [&] {
          close(reportPipe[0]);
          close(pidPipe[0]);
          return options.ownGroup ? asJob(script, options, reportPipe[1], pidPipe[1])
                                  : runScript(script, options, reportPipe[1], pidPipe[1]);
        },
        pty);
    close(reportPipe[1]);
    close(pidPipe[1]);
    report_ = reportPipe[0];
    fcntl(report_, F_SETFL, O_NONBLOCK);
    FILE* pids = fdopen(pidPipe[0], "r");
    if (pids != nullptr) {
      if (std::fscanf(pids, "%d", &terminalPid_) != 1) terminalPid_ = -1;
      std::fclose(pids);
    }
  }

  ~PtyRun() {
    if (process_ && !exitStatus_ && terminalPid_ > 0) kill(terminalPid_, SIGKILL);
    if (report_ >= 0) close(report_);
  }

  bool started() const { return process_ && process_->launched() && terminalPid_ > 0; }
  pid_t terminalPid() const { return terminalPid_; }

  void send(std::string_view bytes) { ASSERT_TRUE(process_->send(bytes)); }
  void hangUp() { process_->hangUp(); }
  void resize(int rows, int cols) { process_->resize(rows, cols); }
  // The settings before the program took the terminal over.
  const termios& initialSettings() const { return process_->initialSettings(); }
  termios settings() const { return process_->settings(); }
  bool nonBlocking() const { return (process_->fileFlags() & O_NONBLOCK) != 0; }

  // Waits until the terminal output since `from` holds `text`; returns the
  // offset after it.
  std::optional<std::size_t> waitOutput(std::string_view text, std::size_t from = 0) {
    std::optional<std::size_t> found;
    waitUntil([&] {
      const auto at = output().find(text, from);
      if (at != std::string::npos) found = at + text.size();
      return found.has_value();
    });
    return found;
  }
  // Waits until the text shown since `from` (the output with its escape
  // sequences taken out) holds `text`.
  // Started, and the script's ready mark shown.
  bool ready() { return started() && waitOutput("READY").has_value(); }
  bool waitText(std::string_view text, std::size_t from = 0) {
    return waitUntil([&] {
      return withoutSequences(output().substr(std::min(from, output().size()))).find(text) != std::string::npos;
    });
  }
  std::size_t outputSize() const { return output().size(); }
  const std::string& output() const { return process_->output(); }

  // Waits for the next line the script reports.
  std::optional<std::string> nextReport() {
    std::optional<std::string> line;
    waitUntil([&] {
      const auto end = reports_.find('\n');
      if (end == std::string::npos) return false;
      line = reports_.substr(0, end);
      reports_.erase(0, end + 1);
      return true;
    });
    return line;
  }

  // The editor script's usual end: `typed` finishes the answer, which comes
  // back as the bytes `answerHex`; then the break key ends the run normally.
  void finishAnswer(const std::string& typed, const std::string& answerHex) {
    send(typed);
    EXPECT_EQ(nextReport(), "ANSWER " + answerHex);
    send("\x03");
    EXPECT_EQ(waitExit(), 0);
  }

  // What the script reported and no one has read yet (all of it, once it has ended).
  std::string unreadReports() {
    pump();
    return reports_;
  }

  std::optional<int> waitExit() {
    if (!exitStatus_) {
      const int status = process_->wait(nullptr, kPatience);
      if (status >= 0) exitStatus_ = status;
    }
    pump();
    return exitStatus_;
  }

  // Whether the script (or its job) ended by a signal rather than an exit.
  bool signalled() const { return process_->signalled(); }

  // The state letter of the terminal process in /proc ('S' asleep, 'T' stopped).
  char state() const {
    std::ifstream stat("/proc/" + std::to_string(terminalPid_) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
  }

  bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
      pump();
      if (done()) return true;
      if (Clock::now() > deadline) return false;
      std::array<pollfd, 2> fds = {pollfd{process_->master(), POLLIN, 0}, pollfd{report_, POLLIN, 0}};
      poll(fds.data(), fds.size(), 10);
    }
  }

  // Takes in what the program and the script have written so far.
  void pump() {
    process_->readAvailable();
    char buffer[65536];
    ssize_t n;
    while ((n = read(report_, buffer, sizeof buffer)) > 0) reports_.append(buffer, static_cast<std::size_t>(n));
  }

 private:
  static int runScript(const Script& script, const Options& options, int report, int pidOut) {
    const std::string pid = std::to_string(getpid()) + "\n";
    if (write(pidOut, pid.data(), pid.size()) < 0) return 90;
    close(pidOut);
    std::string error;
    auto transport = PtyTransport::open(STDIN_FILENO, STDOUT_FILENO, error);
    if (!transport) return 91;
    DisplayRules rules;
    rules.fixed = options.profile;
    auto terminal = Session::open(Descriptors{STDIN_FILENO, STDOUT_FILENO}, std::move(transport), std::move(rules),
                                  options.limits, error, options.clock != nullptr ? *options.clock : systemClock());
    if (!terminal) return 91;
    Console console(*terminal);
    OutputFile file(options.directory);
    return runToEnd(console, file, [&] {
      script(console, file, report);
      endRun();
    });
  }

  static int asJob(const Script& script, const Options& options, int report, int pidOut) {
    int go[2];
    if (pipe(go) != 0) return 92;
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      close(go[1]);
      char byte;
      while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(runScript(script, options, report, pidOut));
    }
    setpgid(job, job);
    std::signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, job);
    close(go[0]);
    close(go[1]);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::optional<PtyProcess> process_;
  int report_ = -1;
  pid_t terminalPid_ = -1;
  std::optional<int> exitStatus_;
  std::string reports_;
};

// A script that shows a ready mark and then reads answers at row 5 forever,
// reporting each.
void answers(Console& console, OutputFile&, int report) {
  console.setColor(7, 0);
  console.clear();
  console.moveTo(1, 1);
  console.write("READY");
  for (;;) {
    console.moveTo(5, 1);
    const std::string line = console.readAnswer();
    reportLine(report, "ANSWER " + hex(line));
  }
}

// Reports every key while the menus' idle wait sleeps between them.
void keyLog(Console& console, OutputFile&, int report) {
  console.clear();
  console.moveTo(1, 1);
  console.write("READY");
  for (;;) {
    console.idleUntilKey();
    reportLine(report, "WOKE");
    reportLine(report, "KEY " + hex(console.pollKey()));
  }
}

// A run with its file half written that reads answers at row 5, reporting
// each, until "quit" ends it or "fail" fails it.
void halfApplication(Console& console, OutputFile& file, int report) {
  console.clear();
  file.create("ZANK-APP.TST");
  file.writeText("half an application");
  console.moveTo(1, 1);
  console.write("READY");
  for (;;) {
    console.moveTo(5, 1);
    const std::string line = console.readAnswer();
    reportLine(report, "ANSWER " + hex(line));
    if (line == "fail") console.moveTo(26, 1);
    if (line == "quit") endRun();
  }
}

bool rawMode(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (t.c_iflag & (IXON | ICRNL)) == 0 &&
         (t.c_oflag & OPOST) == 0;
}

void expectSameSettings(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
  EXPECT_EQ(a.c_cc[VINTR], b.c_cc[VINTR]);
}

// Whether the last bytes hand the terminal back: cursor shown, autowrap on.
bool handedBack(const std::string& out) {
  const std::string_view all = out;
  const auto cursor = all.rfind("\x1b[?25");
  const auto wrap = all.rfind("\x1b[?7");
  return cursor != all.npos && wrap != all.npos && all.substr(cursor).starts_with("\x1b[?25h") &&
         all.substr(wrap).starts_with("\x1b[?7h");
}

bool ptyAvailable() { return PtyPair().opened(); }

#define REQUIRE_PTY() \
  if (!ptyAvailable()) GTEST_SKIP() << "no pseudo-terminals here"

TEST(Session, RawWhileRunningAndTheSettingsOfStartUpAfterwards) {
  REQUIRE_PTY();
  PtyRun run(answers, {});
  ASSERT_TRUE(run.ready());
  const termios during = run.settings();
  EXPECT_TRUE(rawMode(during));
  EXPECT_EQ(during.c_cc[VMIN], 1);
  EXPECT_NE(run.output().find("\x1b[?7l"), std::string::npos);  // autowrap off
  run.send("\x03");
  EXPECT_EQ(run.waitExit(), 0);
  const termios after = run.settings();
  expectSameSettings(after, run.initialSettings());
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ISIG);
  // The last bytes hand the terminal back: cursor shown, autowrap on.
  const std::string& out = run.output();
  const auto tail = out.rfind("\x1b[0m");
  ASSERT_NE(tail, std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h", tail), std::string::npos);
  EXPECT_NE(out.find("\x1b[?7h", tail), std::string::npos);
}

TEST(Session, EveryWayOutRestoresTheTerminalAndRemovesTheUnfinishedFile) {
  REQUIRE_PTY();
  struct WayOut {
    const char* name;
    std::function<void(PtyRun&)> act;
    int status;
    bool settingsCheckable;  // a hung-up terminal keeps no settings to look at
  };
  const WayOut ways[] = {
      {"break key", [](PtyRun& r) { r.send("\x03"); }, 0, true},
      {"SIGINT from outside", [](PtyRun& r) { kill(r.terminalPid(), SIGINT); }, 0, true},
      {"SIGTERM", [](PtyRun& r) { kill(r.terminalPid(), SIGTERM); }, 128 + SIGTERM, true},
      {"SIGHUP", [](PtyRun& r) { kill(r.terminalPid(), SIGHUP); }, 128 + SIGHUP, true},
      {"failure line", [](PtyRun& r) { r.send("fail\r"); }, kFailureExitStatus, true},
      {"normal end", [](PtyRun& r) { r.send("quit\r"); }, 0, true},
      {"hang-up", [](PtyRun& r) { r.hangUp(); }, 128 + SIGHUP, false},
  };
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    TempDirectory dir("zank-pty");
    PtyRun::Options options;
    options.directory = dir.path();
    PtyRun run(halfApplication, options);
    ASSERT_TRUE(run.ready());
    way.act(run);
    EXPECT_EQ(run.waitExit(), way.status);
    if (way.settingsCheckable) expectSameSettings(run.settings(), run.initialSettings());
    EXPECT_TRUE(fs::is_empty(dir.path())) << "an unfinished file was left";
    // The hand-back brings the terminal up to date, with no repaint of
    // what it already shows.
    const std::string shown = withoutSequences(run.output());
    EXPECT_EQ(shown.find("READY"), shown.rfind("READY")) << "the screen was drawn again at the end";
  }
}

TEST(Session, KeysArriveDecodedWithALoneEscAfterTheDelay) {
  REQUIRE_PTY();
  PtyRun run(keyLog, {});
  ASSERT_TRUE(run.ready());
  const struct {
    const char* bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"\x1b[A", {"00 48"}},   {"\x1b", {"1B"}},  // nothing follows: Esc once the delay has passed
      {"\x1bx", {"1B", "78"}}, {"\x1b[24;5~", {"00 8A"}}, {"\xc3\xa9", {"82"}}, {"\x7f", {"08"}}, {"\r", {"0D"}},
  };
  for (const auto& c : cases) {
    run.send(c.bytes);
    for (const std::string& key : c.keys) {
      EXPECT_EQ(run.nextReport(), "WOKE") << hex(c.bytes);
      EXPECT_EQ(run.nextReport(), "KEY " + key) << hex(c.bytes);
    }
  }
  run.send("\x03q");
  EXPECT_EQ(run.waitExit(), 0);
}

TEST(Session, WaitingSleepsInPollAndABreakAloneDoesNotWakeTheIdleWait) {
  REQUIRE_PTY();
  PtyRun run(keyLog, {});
  ASSERT_TRUE(run.ready());
  if (!canSeeSyscalls(run.terminalPid())) GTEST_SKIP() << "/proc/<pid>/syscall is not readable here";
  EXPECT_TRUE(run.waitUntil([&] { return run.state() == 'S' && asleepInPollForever(run.terminalPid()); }));
  // A break from outside: the idle wait takes note and sleeps on.
  kill(run.terminalPid(), SIGINT);
  EXPECT_TRUE(run.waitUntil([&] {
    return noSignalPending(run.terminalPid()) && run.state() == 'S' && asleepInPollForever(run.terminalPid());
  }));
  // The next key wakes it; the break is acted on then and the key dropped.
  run.send("k");
  EXPECT_EQ(run.nextReport(), "WOKE");
  EXPECT_EQ(run.waitExit(), 0);
  EXPECT_EQ(run.unreadReports(), "");  // the key was never read
}

TEST(Session, TheLineEditorWaitSleepsInPollToo) {
  REQUIRE_PTY();
  PtyRun run(answers, {});
  ASSERT_TRUE(run.ready());
  if (!canSeeSyscalls(run.terminalPid())) GTEST_SKIP() << "/proc/<pid>/syscall is not readable here";
  run.send("ab");
  EXPECT_TRUE(run.waitUntil([&] { return run.state() == 'S' && asleepInPollForever(run.terminalPid()); }));
  kill(run.terminalPid(), SIGINT);  // wakes the line editor: the run ends
  EXPECT_EQ(run.waitExit(), 0);
}

TEST(Session, ResizingRepaintsWithANoticeWhileTooSmall) {
  REQUIRE_PTY();
  PtyRun run(answers, {});
  ASSERT_TRUE(run.ready());
  run.resize(20, 60);
  const auto notice = run.waitOutput("Please make this window at least 80x24 (it is 60x20).");
  ASSERT_TRUE(notice);
  run.send("abc");  // keys keep their meaning meanwhile
  run.resize(24, 80);
  EXPECT_TRUE(run.waitText("READY", *notice));
  EXPECT_TRUE(run.waitText("abc", *notice));
  run.finishAnswer("\r", "61 62 63");
}

TEST(Session, StopSignalsRestoreTheTerminalAndContinueRepaints) {
  REQUIRE_PTY();
  struct Stop {
    const char* name;
    std::function<void(PtyRun&)> act;
  };
  const Stop stops[] = {
      {"Ctrl+Z", [](PtyRun& r) { r.send("\x1a"); }},
      {"SIGTSTP", [](PtyRun& r) { kill(r.terminalPid(), SIGTSTP); }},
      {"SIGTTIN", [](PtyRun& r) { kill(r.terminalPid(), SIGTTIN); }},
      {"SIGTTOU", [](PtyRun& r) { kill(r.terminalPid(), SIGTTOU); }},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    PtyRun::Options options;
    options.ownGroup = true;
    PtyRun run(answers, options);
    ASSERT_TRUE(run.ready());
    run.send("hal");
    ASSERT_TRUE(run.waitText("hal"));
    const std::size_t mark = run.outputSize();
    stop.act(run);
    EXPECT_TRUE(run.waitUntil([&] { return run.state() == 'T'; }));
    expectSameSettings(run.settings(), run.initialSettings());
    const auto left = run.waitOutput("\x1b[?7h", mark);
    ASSERT_TRUE(left);
    kill(run.terminalPid(), SIGCONT);
    // Raw again, the whole screen drawn anew, the half-typed answer included.
    const auto cleared = run.waitOutput("\x1b[2J", *left);
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(run.waitText("READY", *cleared));
    EXPECT_TRUE(run.waitText("hal", *cleared));
    EXPECT_TRUE(run.waitUntil([&] { return rawMode(run.settings()); }));
    run.finishAnswer("f\r", "68 61 6C 66");
  }
}

// A session with an idle limit (as under SSH) writes without blocking; the
// shell shares the open terminal, so it gets it back blocking at every stop
// and every end, a signal's included.
TEST(Session, WithAnIdleLimitTheTerminalIsBlockingAgainWheneverItIsHandedBack) {
  REQUIRE_PTY();
  const struct {
    const char* name;
    std::function<void(PtyRun&)> end;
    int status;
  } ends[] = {
      {"break key", [](PtyRun& r) { r.send("\x03"); }, 0},
      // Ends the process by the signal itself once the run has ended.
      {"SIGUSR1", [](PtyRun& r) { kill(r.terminalPid(), SIGUSR1); }, 128 + SIGUSR1},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    PtyRun::Options options;
    options.ownGroup = true;
    options.limits = SessionLimits{kQueueLimit, std::chrono::minutes(10)};
    PtyRun run(answers, options);
    ASSERT_TRUE(run.ready());
    EXPECT_TRUE(run.nonBlocking()) << "while the session has it";
    run.send("\x1a");
    EXPECT_TRUE(run.waitUntil([&] { return run.state() == 'T'; }));
    EXPECT_FALSE(run.nonBlocking()) << "stopped";
    kill(run.terminalPid(), SIGCONT);
    EXPECT_TRUE(run.waitUntil([&] { return rawMode(run.settings()) && run.nonBlocking(); }));
    end.end(run);
    EXPECT_EQ(run.waitExit(), end.status);
    EXPECT_FALSE(run.nonBlocking()) << "ended";
  }
}

// The terminal stops reading while a resize storm repaints, so the repaint
// blocks in write(). A signal that comes then is acted on as soon as the
// terminal reads again, without a key, and the last repaint has the last size.
TEST(Session, ASignalDuringABlockedWriteIsActedOnWithoutAKey) {
  REQUIRE_PTY();
  const struct {
    const char* name;
    int signal;  // 0: the resize storm alone
    int status;
  } cases[] = {
      {"resize storm", 0, 0},
      {"SIGTERM", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, 128 + SIGHUP},
      {"SIGINT", SIGINT, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir("zank-pty");
    PtyRun::Options options;
    options.directory = dir.path();
    PtyRun run(halfApplication, options);
    ASSERT_TRUE(run.ready());
    const std::size_t mark = run.outputSize();
    // Big enough for the whole screen each time; the last one too small.
    for (int i = 0; i < 40; ++i) {
      run.resize(i % 2 == 0 ? 30 : 26, i % 2 == 0 ? 100 : 90);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.resize(20, 60);
    if (canSeeSyscalls(run.terminalPid())) {
      const auto deadline = Clock::now() + kPatience;
      while (!blockedInWrite(run.terminalPid()) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(blockedInWrite(run.terminalPid())) << "the storm never filled the terminal";
    }
    if (c.signal == 0) {
      EXPECT_TRUE(run.waitOutput("(it is 60x20).", mark));
      run.send("\x03");
    } else {
      kill(run.terminalPid(), c.signal);
    }
    EXPECT_EQ(run.waitExit(), c.status);
    expectSameSettings(run.settings(), run.initialSettings());
    EXPECT_TRUE(handedBack(run.output()));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "an unfinished file was left";
  }
}

// Stops and continues sent faster than the run acts on them: whenever it is
// stopped the terminal is handed back, and one continue at the end keeps it
// running (a stop answered by a continue is not replayed).
TEST(Session, AStormOfStopsAndContinuesNeedsOneContinueAtMost) {
  REQUIRE_PTY();
  PtyRun::Options options;
  options.ownGroup = true;
  PtyRun run(answers, options);
  ASSERT_TRUE(run.ready());
  const pid_t pid = run.terminalPid();
  if (!canSeeSyscalls(pid)) GTEST_SKIP() << "/proc/<pid>/syscall is not readable here";
  run.send("hal");
  ASSERT_TRUE(run.waitText("hal"));
  for (int i = 0; i < 50; ++i) {
    kill(pid, SIGTSTP);
    kill(pid, SIGCONT);
  }
  // Settled: stopped, or asleep waiting for a key with every signal taken.
  const auto idle = [&] { return run.state() == 'S' && noSignalPending(pid) && asleepInPollForever(pid); };
  ASSERT_TRUE(run.waitUntil([&] { return run.state() == 'T' || idle(); }));
  if (run.state() == 'T') {
    // Stopped: the terminal as the shell left it.
    run.pump();
    expectSameSettings(run.settings(), run.initialSettings());
    EXPECT_TRUE(handedBack(run.output()));
    kill(pid, SIGCONT);
  }
  // Running for good: raw again and waiting for a key, where typing is safe.
  ASSERT_TRUE(run.waitUntil([&] { return idle() && rawMode(run.settings()); }));
  run.finishAnswer("f\r", "68 61 6C 66");
}

// Every signal whose default ends the process ends the run first: terminal
// handed back, no unfinished file; then the process ends by that signal, so
// the parent sees the true cause. SIGHUP and SIGTERM end with a shell's
// status; SIGPIPE and SIGXFSZ are ignored, as a failed write reports them.
TEST(Session, EverySignalThatWouldEndTheProcessEndsTheRunCleanlyFirst) {
  REQUIRE_PTY();
  enum class Then { EndsBySignal, ExitsWithStatus, GoesOn };
  const struct {
    int signal;
    Then then;
  } cases[] = {
      {SIGQUIT, Then::EndsBySignal},   {SIGUSR1, Then::EndsBySignal},    {SIGUSR2, Then::EndsBySignal},
      {SIGALRM, Then::EndsBySignal},   {SIGXCPU, Then::EndsBySignal},    {SIGVTALRM, Then::EndsBySignal},
      {SIGPROF, Then::EndsBySignal},   {SIGIO, Then::EndsBySignal},      {SIGRTMIN + 1, Then::EndsBySignal},
      {SIGTERM, Then::ExitsWithStatus}, {SIGHUP, Then::ExitsWithStatus}, {SIGPIPE, Then::GoesOn},
      {SIGXFSZ, Then::GoesOn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    TempDirectory dir("zank-pty");
    PtyRun::Options options;
    options.directory = dir.path();
    PtyRun run(
        [](Console& console, OutputFile& file, int report) {
          const rlimit noCore{0, 0};  // SIGQUIT and SIGXCPU would leave a core file
          setrlimit(RLIMIT_CORE, &noCore);
          halfApplication(console, file, report);
        },
        options);
    ASSERT_TRUE(run.ready());
    kill(run.terminalPid(), c.signal);
    if (c.then == Then::GoesOn) {
      run.send("quit\r");
      EXPECT_EQ(run.nextReport(), "ANSWER 71 75 69 74");
    }
    EXPECT_EQ(run.waitExit(), c.then == Then::GoesOn ? 0 : 128 + c.signal);
    EXPECT_EQ(run.signalled(), c.then == Then::EndsBySignal);
    expectSameSettings(run.settings(), run.initialSettings());
    EXPECT_TRUE(handedBack(run.output()));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "an unfinished file was left";
  }
}

TEST(Session, WithoutATerminalNothingIsTouched) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string error;
  auto terminal = Session::open(fds[0], fds[1], DisplayProfile{}, error);
  EXPECT_EQ(terminal, nullptr);
  EXPECT_EQ(error, "standard input and output must be a terminal");
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_EQ(read(fds[0], &byte, 1), -1);  // nothing was written
  close(fds[0]);
  close(fds[1]);
}

// A clock the script moves on, in the script's own process.
struct ScriptClock : ::Clock {
  ::Clock::TimePoint now() const override { return at; }
  ::Clock::TimePoint at{};
};
ScriptClock gScriptClock;

DisplayProfile programBlink() {
  DisplayProfile profile;
  profile.blink = BlinkBy::Program;
  return profile;
}

void drawBlinkingDots(Console& console) {
  console.setColor(2, 0);
  console.clear();
  console.moveTo(20, 33);
  console.writeLine("hIt eNTeR oR dIe");
  console.setForeground(26);
  for (int col : {36, 42, 45}) {
    console.moveTo(20, col);
    console.writeLine("\xFA");
  }
}

int count(std::string_view text, std::string_view part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each key moves the clock on ('t' a half-cycle, 's' a moment) before a look
// at the keyboard; 'q' ends the run.
void blinkByKeys(Console& console, OutputFile&, int report) {
  drawBlinkingDots(console);
  console.setColor(7, 0);
  console.moveTo(1, 1);
  console.write("READY");
  for (;;) {
    const std::string key = console.waitKeys(1);
    if (key == "q") return;
    gScriptClock.at += key == "t" ? BlinkCycle::kHalfCycle : std::chrono::milliseconds(1);
    console.pollKey();
    reportLine(report, "LOOKED");
  }
}

TEST(Session, WhereTheProgramBlinksTheDotsTurnByTheClockItIsGiven) {
  REQUIRE_PTY();
  PtyRun::Options options;
  options.profile = programBlink();
  options.clock = &gScriptClock;
  PtyRun run(blinkByKeys, options);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitText("READY"));
  EXPECT_EQ(count(run.output(), "\u00B7"), 3);
  const struct {
    const char* key;
    int dots;  // dots drawn by the update; -1: no update at all
  } steps[] = {{"t", 0}, {"s", -1}, {"t", 3}, {"t", 0}, {"s", -1}, {"t", 3}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    const std::size_t mark = run.outputSize();
    run.send(step.key);
    ASSERT_EQ(run.nextReport(), "LOOKED");
    // What has been written reaches the pty's other side a little later.
    const auto shown = [&] { return run.output().substr(mark); };
    run.waitUntil([&] {
      return step.dots < 0 || (count(shown(), "\u00B7") == step.dots &&
                               count(withoutSequences(shown()), " ") == 3 - step.dots);
    });
    const std::string update = shown();
    if (step.dots < 0) {
      EXPECT_EQ(update, "");
      continue;
    }
    EXPECT_EQ(count(update, "\u00B7"), step.dots) << hex(update);
    EXPECT_EQ(count(withoutSequences(update), " "), 3 - step.dots) << hex(update);
    EXPECT_LT(update.size(), 60u) << hex(update);  // one short update, no repaint
    EXPECT_EQ(update.find("5m"), std::string::npos) << hex(update);  // no SGR 5
  }
  run.send("q");
  EXPECT_EQ(run.waitExit(), 0);
}

// The key prompt as the program has it: dots blinking until a key, then
// erased, then the menus' idle wait.
void promptThenIdle(Console& console, OutputFile&, int report) {
  drawBlinkingDots(console);
  console.waitKeys(1);
  console.setColor(0, 0);
  console.moveTo(20, 33);
  console.writeLine("HIT ENTER OR DIE");
  console.moveTo(1, 1);
  console.write("ERASED");
  console.idleUntilKey();
  reportLine(report, "WOKE");
}

TEST(Session, TheDotsBlinkWhileThePromptSleepsAndTheIdleWaitThenSleepsForGood) {
  REQUIRE_PTY();
  PtyRun::Options options;
  options.profile = programBlink();
  PtyRun run(promptThenIdle, options);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitText("hIt"));
  ASSERT_TRUE(run.waitUntil([&] { return count(run.output(), "\u00B7") >= 3; }));
  // Hidden and shown again with no key: the wait wakes for the blink.
  const std::size_t mark = run.outputSize();
  EXPECT_TRUE(run.waitUntil([&] { return count(run.output().substr(mark), "\u00B7") >= 3; }));
  run.send("k");
  ASSERT_TRUE(run.waitText("ERASED"));
  if (canSeeSyscalls(run.terminalPid())) {
    EXPECT_TRUE(run.waitUntil([&] { return run.state() == 'S' && asleepInPollForever(run.terminalPid()); }));
  }
  run.send("k");
  EXPECT_EQ(run.nextReport(), "WOKE");
  EXPECT_EQ(run.waitExit(), 0);
}

}  // namespace
