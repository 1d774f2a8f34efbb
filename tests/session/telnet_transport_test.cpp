// The telnet side of the terminal layer against a socket pair: what the
// client's bytes become, what it is told, and what a session does when the
// client floods it, falls silent or stops reading.

#include "session/telnet_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <functional>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "console/run_end.h"

#include "terminal/terminal_profile.h"
#include "session/session.h"
#include "support/child_outcome.h"
#include "support/telnet_peer.h"

namespace {

// The bound a network session has.
constexpr std::size_t kQueueLimit = 64 * 1024;

// How a child ended, after a generous wait.
int endOf(pid_t child) { return endWithin(child, std::chrono::seconds(20)); }

void merge(TransportInput& into, const TransportInput& input) {
  into.keys += input.keys;
  into.breakKey = into.breakKey || input.breakKey;
  into.resized = into.resized || input.resized;
}

// What a sequence of reads gives the decoder, in one transport.
TransportInput afterReads(const std::vector<std::string>& reads) {
  TelnetTransport transport;
  TransportInput input;
  for (const std::string& read : reads) merge(input, transport.received(read));
  return input;
}

TEST(TelnetTransport, EveryKindOfEnterIsOneCrAlsoSplitAcrossReads) {
  const struct {
    std::vector<std::string> reads;
    std::string keys;
  } cases[] = {
      {{"ab\r"}, "ab\r"},
      {{std::string("ab\r\0", 4)}, "ab\r"},
      {{"ab\r\n"}, "ab\r"},
      {{"ab\r", std::string(1, '\0'), "c"}, "ab\rc"},
      {{"ab\r", "\ncd\r", "\n"}, "ab\rcd\r"},
      {{"\r\r\n\r"}, "\r\r\r"},
      {{"a\nb"}, "a\nb"},                            // a lone line feed is Ctrl+Enter
      {{std::string("a\0b", 3)}, std::string("a\0b", 3)},  // and a lone NUL Ctrl+@
      {{"\r", iac({TELNET_IAC, TELNET_NOP}), "\n"}, "\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reads));
    EXPECT_EQ(afterReads(c.reads).keys, c.keys);
  }
}

TEST(TelnetTransport, InterruptAndBreakAreTheBreakKeyAndCtrlCStaysAKeyByte) {
  EXPECT_TRUE(afterReads({"ab" + iac({TELNET_IAC, TELNET_IP})}).breakKey);
  EXPECT_TRUE(afterReads({iac({TELNET_IAC, TELNET_BREAK})}).breakKey);
  EXPECT_EQ(afterReads({"ab" + iac({TELNET_IAC, TELNET_IP})}).keys, "ab");
  const TransportInput ctrlC = afterReads({"\x03\x1a"});
  EXPECT_FALSE(ctrlC.breakKey);
  EXPECT_EQ(ctrlC.keys, "\x03\x1a");
}

TEST(TelnetTransport, HostileBytesNeverBecomeKeysAndTheSizeStaysSane) {
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += iac({TELNET_IAC, i % 2 ? TELNET_DO : TELNET_WILL, i % 256});
  const struct {
    std::string name;
    std::string bytes;
    std::optional<WindowSize> size;
  } cases[] = {
      {"an unknown command", iac({TELNET_IAC, 0x20}), std::nullopt},
      {"an end with no start", iac({TELNET_IAC, TELNET_SE}), std::nullopt},
      {"an unknown option's data", iac({TELNET_IAC, TELNET_SB, 200, 'x', 'y', TELNET_IAC, TELNET_SE}), std::nullopt},
      {"a window of nothing", windowSize(0, 0), std::nullopt},
      {"a short size", iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_NAWS, 0, 80, TELNET_IAC, TELNET_SE}), std::nullopt},
      {"the largest window", windowSize(65535, 65535), WindowSize{65535, 65535}},
      {"a terminal type of 10 KB",
       iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_IS}) + std::string(10 * 1024, 'X') +
           iac({TELNET_IAC, TELNET_SE}),
       std::nullopt},
      {"a subnegotiation past libtelnet's buffer",
       iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_IS}) + std::string(40 * 1024, 'Y') +
           iac({TELNET_IAC, TELNET_SE}),
       std::nullopt},
      {"an MSSP list of 512 bytes",
       iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_MSSP, 1}) + std::string(511, 'V') + iac({TELNET_IAC, TELNET_SE}),
       std::nullopt},
      {"a ZMP command", iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_ZMP}) + std::string("zmp.ping\0", 9) +
                            iac({TELNET_IAC, TELNET_SE}),
       std::nullopt},
      {"an environment list", iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_NEW_ENVIRON, 0, 3}) + "USER" +
                                  iac({1}) + "root" + iac({TELNET_IAC, TELNET_SE}),
       std::nullopt},
      {"a flood of negotiations", flood, std::nullopt},
      {"a cut IAC", iac({TELNET_IAC}), std::nullopt},
      {"a command inside a subnegotiation", iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_NAWS, 1, TELNET_IAC, TELNET_NOP}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetTransport transport;
    TransportInput input = transport.received("ok");
    // In reads of every size, as a slow link would cut them.
    for (std::size_t at = 0; at < c.bytes.size(); at += 1000) merge(input, transport.received(c.bytes.substr(at, 1000)));
    merge(input, transport.received(c.name == "a cut IAC" ? std::string(1, '\xff') + "!" : "!"));
    EXPECT_EQ(input.keys, c.name == "a cut IAC" ? "ok\xff!" : "ok!");
    EXPECT_EQ(transport.size(), c.size);
    EXPECT_FALSE(input.breakKey);
    EXPECT_EQ(transport.terminalType(), "");
    EXPECT_LT(transport.takeReplies().size(), 4 * c.bytes.size() + 64) << "answers bounded by what came";
  }
}

// What a client sends to start a compressed stream, and the stream: 50 MB
// of one letter in 48 KB.
std::string compressionBomb() {
  const std::string plain(50'000'000, 'a');
  uLongf size = compressBound(plain.size());
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                plain.size(), 9) != Z_OK) {
    ADD_FAILURE() << "zlib failed";
  }
  packed.resize(size);
  return iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_COMPRESS2, TELNET_IAC, TELNET_SE}) + packed;
}

TEST(TelnetTransport, ACompressionStartNeverInflatesWhatFollowsNorMakesMoreKeysThanBytes) {
  const std::string bomb = compressionBomb();
  TelnetTransport transport;
  TransportInput input;
  for (std::size_t at = 0; at < bomb.size(); at += 4096) {
    const std::string read = bomb.substr(at, 4096);
    const TransportInput one = transport.received(read);
    ASSERT_LE(one.keys.size(), read.size()) << "at " << at;
    merge(input, one);
  }
  EXPECT_LE(input.keys.size(), bomb.size());
  EXPECT_EQ(input.keys.find(std::string(64, 'a')), std::string::npos) << "nothing was inflated";
  EXPECT_LT(transport.takeReplies().size(), 4 * bomb.size() + 64);
}


TEST(TelnetTransport, AnMsspListThatNeverEndsTakesTheTypingAfterItUntilItsEnd) {
  TelnetTransport transport;
  EXPECT_EQ(transport.received(iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_MSSP, 1}) + std::string(511, 'V')).keys, "");
  EXPECT_EQ(transport.received("typed\r").keys, "");
  EXPECT_EQ(transport.received(iac({TELNET_IAC, TELNET_SE}) + "ok").keys, "ok");
}

TEST(TelnetTransport, WhatIsWrittenHasIacDoubled) {
  TelnetTransport transport;
  transport.takeReplies();
  std::string wire;
  transport.encode("\xdb\xff\x07", wire);
  EXPECT_EQ(wire, "\xdb\xff\xff\x07");
}

TEST(TelnetTransport, TheTerminalTypeChoosesGlyphsColoursAndBlinkAsTermDoes) {
  constexpr auto kProgram = BlinkBy::Program;
  constexpr auto kTerminal = BlinkBy::Terminal;
  const struct {
    std::string told;
    GlyphEncoding glyphs;
    ColorDepth colors;
    BlinkBy blink;
  } cases[] = {
      {"ANSI", GlyphEncoding::Cp437, ColorDepth::Ansi16, kTerminal},
      {"ANSI-BBS", GlyphEncoding::Cp437, ColorDepth::Ansi16, kTerminal},
      {"SYNCTERM", GlyphEncoding::Cp437, ColorDepth::Ansi16, kTerminal},
      {"XTERM-256COLOR", GlyphEncoding::Utf8, ColorDepth::Indexed256, kProgram},
      {"xterm-direct", GlyphEncoding::Utf8, ColorDepth::TrueColor, kProgram},
      {"XTERM", GlyphEncoding::Utf8, ColorDepth::Ansi16, kProgram},
      {"MLTERM", GlyphEncoding::Utf8, ColorDepth::Ansi16, kProgram},
      {"SCREEN-256COLOR", GlyphEncoding::Utf8, ColorDepth::Indexed256, kProgram},
      {"VT100", GlyphEncoding::Utf8, ColorDepth::Ansi16, kTerminal},
      {"../../etc/passwd", GlyphEncoding::Cp437, ColorDepth::Ansi16, kTerminal},
      {"ansi\x1b[2J", GlyphEncoding::Cp437, ColorDepth::Ansi16, kTerminal},
      {std::string(40, 'a'), GlyphEncoding::Utf8, ColorDepth::Ansi16, kTerminal},
      {std::string(40, 'a') + "-256color", GlyphEncoding::Cp437, ColorDepth::Ansi16, kTerminal},
      {std::string(41, 'a'), GlyphEncoding::Cp437, ColorDepth::Ansi16, kTerminal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    const DisplayProfile profile = chooseDisplayProfile(clientEnvironment(sanitizedTerminalType(c.told), {}));
    EXPECT_EQ(profile.glyphs, c.glyphs);
    EXPECT_EQ(profile.colors, c.colors);
    EXPECT_EQ(profile.blink, c.blink);
  }
}

}  // namespace

namespace {

// Real time, ten times slower: a start's one-second wait lasts ten, so a
// busy machine cannot make the client's answers late.
struct SlowClock : ::Clock {
  ::Clock::TimePoint now() const override {
    return ::Clock::TimePoint{} + (std::chrono::steady_clock::now() - start) / 10;
  }
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

struct ScriptClock : ::Clock {
  ::Clock::TimePoint now() const override { return at; }
  ::Clock::TimePoint at{};
};

// A network client's display, as these sessions judge it: by the type the
// client told, asking its encoding and colours where that leaves them open.
DisplayRules clientRules() {
  DisplayRules rules;
  rules.environment = [](std::string_view terminalType) { return clientEnvironment(terminalType, {}); };
  rules.mayAsk = true;
  rules.probeEncoding = true;
  return rules;
}

// A session over a telnet transport on the pair, as --telnet runs it.
std::unique_ptr<Session> session(const SocketPair& pair, const SessionLimits& limits,
                                 const ::Clock& clock = systemClock()) {
  std::string error;
  auto terminal = Session::open(Descriptors{pair.server(), pair.server()}, std::make_unique<TelnetTransport>(),
                                clientRules(), limits, error, clock);
  EXPECT_NE(terminal, nullptr) << error;
  return terminal;
}

// What a client that knows its terminal answers at once.
std::string answersFor(const std::string& terminalType) {
  return iac({TELNET_IAC, TELNET_WILL, TELNET_TELOPT_TTYPE, TELNET_IAC, TELNET_WILL, TELNET_TELOPT_NAWS}) +
         windowSize(80, 25) + iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_IS}) + terminalType +
         iac({TELNET_IAC, TELNET_SE});
}

std::string clientAnswers() { return answersFor("ANSI"); }

int hangUpStatusOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunEnd& end) {
    return end.exitStatus;
  }
  return -1;
}

TEST(TelnetSession, AFullQueueLeavesTheRestUnreadUntilItDrainsAndLosesNothing) {
  SocketPair pair;
  pair.send(clientAnswers());
  const std::size_t limit = 1000;
  auto terminal = session(pair, SessionLimits{limit, {}});
  ASSERT_NE(terminal, nullptr);
  const std::size_t sent = pair.typeUntilFull('k');
  ASSERT_GT(sent, 10 * limit);
  terminal->start();
  Keyboard keyboard;
  std::size_t taken = 0;
  for (int round = 0; round < 100000 && taken < sent; ++round) {
    terminal->readInput(keyboard, Wait::None);
    ASSERT_LE(keyboard.queue.size(), limit + 4096) << "the queue is bounded";
    for (const Key& key : keyboard.queue) ASSERT_EQ(key, Key::character('k'));
    taken += keyboard.queue.size();
    keyboard.queue.clear();
  }
  EXPECT_EQ(taken, sent) << "everything typed arrives once the queue drains";
}

TEST(TelnetSession, CtrlZIsAKeyAndIacInterruptTheBreak) {
  SocketPair pair;
  pair.send(clientAnswers());
  auto terminal = session(pair, SessionLimits{kQueueLimit, {}});
  ASSERT_NE(terminal, nullptr);
  pair.send("\x1a" + iac({TELNET_IAC, TELNET_IP}));
  Keyboard keyboard;
  terminal->start();
  terminal->readInput(keyboard, Wait::ForKeyOrBreak);
  for (int i = 0; i < 100 && !keyboard.breakRequested; ++i) terminal->readInput(keyboard, Wait::None);
  EXPECT_EQ(keyboard.queue, std::deque<Key>{Key::character(0x1A)});
  EXPECT_TRUE(keyboard.breakRequested);
}

TEST(TelnetSession, TheConnectionClosingIsAHangUp) {
  SocketPair pair;
  pair.send(clientAnswers());
  auto terminal = session(pair, SessionLimits{kQueueLimit, {}});
  ASSERT_NE(terminal, nullptr);
  shutdown(pair.client(), SHUT_RDWR);
  Keyboard keyboard;
  EXPECT_EQ(hangUpStatusOf([&] {
              terminal->start();
              terminal->readInput(keyboard, Wait::ForKey);
            }),
            129);
}

TEST(TelnetSession, SilenceAsLongAsTheIdleLimitIsAHangUpAndAKeyPutsItOff) {
  SocketPair pair;
  pair.send(clientAnswers());
  ScriptClock clock;
  auto terminal = session(pair, SessionLimits{kQueueLimit, std::chrono::minutes(10)}, clock);
  ASSERT_NE(terminal, nullptr);
  Keyboard keyboard;
  clock.at += std::chrono::minutes(9);
  pair.send("a");
  terminal->start();
  terminal->readInput(keyboard, Wait::ForKey);
  EXPECT_EQ(keyboard.queue.size(), 1u);
  // Negotiation is not typing: it does not keep a session alive.
  pair.send(iac({TELNET_IAC, TELNET_NOP}));
  clock.at += std::chrono::minutes(9);
  terminal->readInput(keyboard, Wait::None);
  clock.at += std::chrono::minutes(1) + std::chrono::seconds(1);
  EXPECT_EQ(hangUpStatusOf([&] { terminal->readInput(keyboard, Wait::None); }), 129);
}

TEST(TelnetSession, AClientThatStopsReadingIsAHangUpOnceTheIdleLimitIsOver) {
  SocketPair pair;
  pair.send(clientAnswers());
  int small = 4096;
  setsockopt(pair.server(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair.client(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  auto terminal = session(pair, SessionLimits{kQueueLimit, std::chrono::milliseconds(200)});
  ASSERT_NE(terminal, nullptr);
  Screen screen;
  Keyboard keyboard;
  // The display is drawn, then the keys read, as the console does.
  const int status = hangUpStatusOf([&] {
    terminal->start();
    for (int frame = 0; frame < 10000; ++frame) {
      screen.clear();
      screen.setAttribute(static_cast<std::uint8_t>(frame % 16));
      for (int row = 1; row < 25; ++row) screen.put(std::string(80, static_cast<char>('A' + frame % 26)));
      terminal->present(screen);
      terminal->readInput(keyboard, Wait::None);
    }
  });
  EXPECT_EQ(status, 129);
}

TEST(TelnetStart, AsksForEverythingAndTakesTheFirstTypeTheClientTells) {
  SocketPair pair;
  // The requests are sent at once, with the first look at the client.
  pair.send(iac({TELNET_IAC, TELNET_WILL, TELNET_TELOPT_TTYPE, TELNET_IAC, TELNET_WILL, TELNET_TELOPT_NAWS}) +
            windowSize(132, 50) + "hi" +
            iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_IS}) + "XTERM-256COLOR" +
            iac({TELNET_IAC, TELNET_SE, TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_IS}) + "ANSI" +
            iac({TELNET_IAC, TELNET_SE}));
  auto terminal = session(pair, SessionLimits{kQueueLimit, {}});
  ASSERT_NE(terminal, nullptr);
  Keyboard keyboard;
  terminal->start();
  terminal->readInput(keyboard, Wait::ForKey);
  const std::string told = pair.receive();
  for (const std::string& request :
       {iac({TELNET_IAC, TELNET_WILL, TELNET_TELOPT_ECHO}), iac({TELNET_IAC, TELNET_WILL, TELNET_TELOPT_SGA}),
        iac({TELNET_IAC, TELNET_WILL, TELNET_TELOPT_BINARY}), iac({TELNET_IAC, TELNET_DO, TELNET_TELOPT_BINARY}),
        iac({TELNET_IAC, TELNET_DO, TELNET_TELOPT_TTYPE}), iac({TELNET_IAC, TELNET_DO, TELNET_TELOPT_NAWS}),
        iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_SEND, TELNET_IAC, TELNET_SE})}) {
    EXPECT_NE(told.find(request), std::string::npos) << testing::PrintToString(request);
  }
  EXPECT_EQ(terminal->terminalType(), "xterm-256color");
  EXPECT_EQ(terminal->windowSize(), (WindowSize{50, 132}));
  EXPECT_EQ(terminal->profile().glyphs, GlyphEncoding::Utf8);
  EXPECT_EQ(terminal->profile().colors, ColorDepth::Indexed256);
  EXPECT_EQ(keyboard.queue, (std::deque<Key>{Key::character('h'), Key::character('i')}))
      << "keys typed while negotiating are kept";
}

// Before the profile the start's watch holds what may begin a reply; a
// lone Esc among it is typed once the profile is decided.
TEST(TelnetStart, AnEscTypedWhileNegotiatingIsStillTheEscKey) {
  SocketPair pair;
  pair.send(iac({TELNET_IAC, TELNET_WONT, TELNET_TELOPT_TTYPE, TELNET_IAC, TELNET_WONT, TELNET_TELOPT_NAWS}) +
            "\x1b[?6c\x1b");
  auto terminal = session(pair, SessionLimits{kQueueLimit, {}});
  ASSERT_NE(terminal, nullptr);
  Keyboard keyboard;
  terminal->start();
  terminal->readInput(keyboard, Wait::None);
  EXPECT_EQ(keyboard.queue, (std::deque<Key>{keys::Esc}));
}

TEST(TelnetStart, AClientThatRefusesOrSaysNothingGetsThePcTerminal) {
  for (const std::string& answer : {iac({TELNET_IAC, TELNET_WONT, TELNET_TELOPT_TTYPE, TELNET_IAC, TELNET_WONT,
                                        TELNET_TELOPT_NAWS}),
                                   std::string()}) {
    SocketPair pair;
    if (!answer.empty()) pair.send(answer);
    auto terminal = session(pair, SessionLimits{kQueueLimit, {}});
    ASSERT_NE(terminal, nullptr);
    terminal->start();
    terminal->present(Screen{});
    EXPECT_EQ(terminal->terminalType(), "");
    EXPECT_EQ(terminal->windowSize(), std::nullopt);
    EXPECT_EQ(terminal->profile().glyphs, GlyphEncoding::Cp437);
    EXPECT_EQ(terminal->profile().colors, ColorDepth::Ansi16);
  }
}

TEST(TelnetStart, AConnectionClosedBeforeTheSessionBeginsIsAHangUpNotABrokenPipe) {
  SocketPair pair;
  close(pair.fds[1]);
  pair.fds[1] = -1;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As inetd or systemd start it: the connection on both, SIGPIPE at its default.
    std::signal(SIGPIPE, SIG_DFL);
    dup2(pair.server(), STDIN_FILENO);
    dup2(pair.server(), STDOUT_FILENO);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);
    execl(ZANK_APP_BINARY, ZANK_APP_BINARY, "--telnet", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(endOf(child), 129);
}

TEST(TelnetStart, AClientThatFloodsNegotiationsAndReadsNothingCannotHoldTheStart) {
  SocketPair pair;
  int small = 4096;
  setsockopt(pair.server(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair.client(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto terminal = session(pair, SessionLimits{kQueueLimit, {}});
    const int status = hangUpStatusOf([&] {
      terminal->start();
      terminal->present(Screen{});
    });
    _exit(status == -1 ? 0 : 1);
  }
  // The child's end only: once it has ended, sending fails.
  close(pair.fds[0]);
  pair.fds[0] = -1;
  // Were every pair answered, the answers would soon fill what the client
  // never reads; at the option's pace they are a few, and the start ends at
  // its wait with the first frame shown.
  std::string flood;
  while (flood.size() < 285 * 1024) {
    flood += iac({TELNET_IAC, TELNET_WILL, TELNET_TELOPT_TTYPE, TELNET_IAC, TELNET_WONT, TELNET_TELOPT_TTYPE});
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (std::size_t sent = 0; sent < flood.size() && std::chrono::steady_clock::now() < deadline;) {
    const ssize_t n = ::send(pair.client(), flood.data() + sent, flood.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN) break;  // the session has gone
    pollfd p{pair.client(), POLLOUT, 0};
    poll(&p, 1, 10);
  }
  EXPECT_EQ(endOf(child), 0) << "the start was held, or the line filled with answers";
}

TEST(TelnetStart, KeysTypedWhileNegotiatingAreBoundedAsTheQueueIsAndTheRestStaysUnread) {
  SocketPair pair;
  const std::size_t sent = pair.typeUntilFull('k');
  ASSERT_GT(sent, 2 * kQueueLimit);
  auto terminal = session(pair, SessionLimits{kQueueLimit, {}});
  ASSERT_NE(terminal, nullptr);
  terminal->start();
  terminal->present(Screen{});
  // What was not taken waits in the connection.
  std::size_t unread = 0;
  char buffer[65536];
  for (ssize_t n; (n = recv(pair.server(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) unread += static_cast<std::size_t>(n);
  EXPECT_LE(sent - unread, kQueueLimit);
  EXPECT_GT(unread, 0u);
}

TEST(TelnetStart, AConnectionThatClosesWhileNegotiatingIsGone) {
  SocketPair pair;
  auto terminal = session(pair, SessionLimits{kQueueLimit, {}});
  ASSERT_NE(terminal, nullptr);
  shutdown(pair.client(), SHUT_WR);
  EXPECT_EQ(hangUpStatusOf([&] {
              terminal->start();
              terminal->present(Screen{});
            }),
            129);
}

TEST(TelnetStart, ACompressionStartWhileNegotiatingIsDroppedAndTheAnswersStillCount) {
  const std::string bomb = compressionBomb();
  SocketPair pair;
  const std::string answers =
      iac({TELNET_IAC, TELNET_WILL, TELNET_TELOPT_TTYPE, TELNET_IAC, TELNET_WILL, TELNET_TELOPT_NAWS}) +
      windowSize(100, 40) + iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_IS}) + "ANSI" +
      iac({TELNET_IAC, TELNET_SE});
  // Before the answers, as much of the stream as the socket takes at once.
  const std::string sent = bomb.substr(0, 16 * 1024) + answers;
  pair.send(sent);
  auto terminal = session(pair, SessionLimits{kQueueLimit, {}});
  ASSERT_NE(terminal, nullptr);
  Keyboard keyboard;
  terminal->start();
  terminal->readInput(keyboard, Wait::None);
  EXPECT_LE(keyboard.queue.size(), sent.size());
  EXPECT_EQ(terminal->terminalType(), "ansi");
  EXPECT_EQ(terminal->windowSize(), (WindowSize{40, 100}));
}

// libtelnet raises nothing for a refusal of what the server asked: the
// start would wait its whole patience for a client that said no at once.
TEST(TelnetTransport, ARefusalSettlesTheStartAsAnAnswerDoes) {
  const struct {
    const char* name;
    std::string bytes;
    bool settled;
  } cases[] = {
      {"nothing yet", "", false},
      {"both refused", iac({TELNET_IAC, TELNET_WONT, TELNET_TELOPT_TTYPE, TELNET_IAC, TELNET_WONT, TELNET_TELOPT_NAWS}),
       true},
      {"the type refused, a size told", iac({TELNET_IAC, TELNET_WONT, TELNET_TELOPT_TTYPE}) + windowSize(80, 25), true},
      {"only the type refused", iac({TELNET_IAC, TELNET_WONT, TELNET_TELOPT_TTYPE}), false},
      {"another option refused", iac({TELNET_IAC, TELNET_WONT, TELNET_TELOPT_ECHO, TELNET_IAC, TELNET_WONT, 99}),
       false},
      // A type too long to keep is an answer all the same.
      {"a type one byte too long, a size told",
       iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_IS}) + std::string(kMaxTerminalType + 1, 'T') +
           iac({TELNET_IAC, TELNET_SE}) + windowSize(80, 25),
       true},
      {"a type of 10 KB, a size told",
       iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_IS}) + std::string(10 * 1024, 'T') +
           iac({TELNET_IAC, TELNET_SE}) + windowSize(80, 25),
       true},
  };
  for (const auto& c : cases) {
    TelnetTransport transport;
    // Cut in two, as reads may cut them.
    transport.received(c.bytes.substr(0, c.bytes.size() / 2 + 1));
    transport.received(c.bytes.substr(c.bytes.size() / 2 + 1 > c.bytes.size() ? c.bytes.size() : c.bytes.size() / 2 + 1));
    EXPECT_EQ(transport.settled(), c.settled) << c.name;
  }
}


// What every terminal answers last, and the first frame waits for.
const std::string kDeviceAttributes = "\x1b[?6c";

// A client on its own thread: it reads every write of the session as it
// comes and answers the encoding probe as a terminal of `column` would, and
// the colour questions with `replies` where given.
class AnsweringClient {
 public:
  AnsweringClient(const SocketPair& pair, std::string answers, std::optional<int> column, std::string replies = "")
      : pair_(pair), thread_([this, answers = std::move(answers), column, replies = std::move(replies)] {
          run(answers, column, replies);
        }) {}
  ~AnsweringClient() {
    stop_ = true;
    thread_.join();
  }
  // Every write so far, one string each.
  std::vector<std::string> writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }

 private:
  void run(const std::string& answers, std::optional<int> column, const std::string& replies) {
    pair_.send(answers);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{pair_.client(), POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buffer[65536];
      const ssize_t n = recv(pair_.client(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return;
      const std::string write(buffer, static_cast<std::size_t>(n));
      {
        // Kept before it is answered: the session goes on once it has the answer.
        std::lock_guard<std::mutex> lock(mutex_);
        writes_.push_back(write);
      }
      if (column && write.find("\x1b[6n") != std::string::npos) pair_.send("\x1b[1;" + std::to_string(*column) + "R");
      if (!replies.empty() && write.find(kColorQuestions) != std::string::npos) pair_.send(replies);
    }
  }

  const SocketPair& pair_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> writes_;
  std::thread thread_;
};

Screen titled() {
  Screen screen;
  screen.moveTo(1, 1);
  screen.write("TITLE");
  return screen;
}

// The take-over sequence and the questions in one write, before the first
// frame's clear, so nothing a terminal prints of them stays; the frame waits
// for the answer, then goes out whole in one write of its own. The clock
// stands still: only the client's answers end the start's waits.
TEST(TelnetStart, TheTakeOverAndTheQuestionsGoOutTogetherAndTheFrameAfterTheAnswerInOneWrite) {
  SocketPair pair(SOCK_SEQPACKET);
  ScriptClock clock;
  auto terminal = session(pair, SessionLimits{kQueueLimit, {}}, clock);
  ASSERT_NE(terminal, nullptr);
  AnsweringClient client(pair, answersFor("XTERM"), 2, kDeviceAttributes);
  const Screen screen = titled();
  terminal->start();
  terminal->present(screen);
  std::optional<std::size_t> frame;
  std::vector<std::string> writes;
  for (int i = 0; i < 1000 && !frame; ++i) {
    writes = client.writes();
    for (std::size_t w = 0; w < writes.size() && !frame; ++w) {
      if (writes[w].find("TITLE") != std::string::npos) frame = w;
    }
    if (!frame) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(frame) << "no frame";
  ASSERT_GE(*frame, 1u);
  const std::string& asked = writes[*frame - 1];
  const std::size_t questions = asked.find(std::string(kColorQuestions));
  ASSERT_NE(questions, std::string::npos) << "over telnet the colours are asked as locally";
  EXPECT_LT(asked.find("\x1b[?7l"), questions) << "the take-over sequence goes with the questions";
  EXPECT_NE(writes[*frame].find("\x1b[2J"), std::string::npos) << "the frame and its clear in one write";
  for (const std::string& write : writes) {
    if (write.find("\x1b[6n") != std::string::npos) {
      EXPECT_EQ(write, std::string(kEncodingProbe)) << "the probe alone";
    }
  }
}

// A client whose terminal type leaves the encoding open (PuTTY says "xterm"
// whatever its character set) is told apart by where one "£" leaves the
// cursor; a BBS terminal's type settles it and is asked nothing.
TEST(TelnetStart, WhereTheTypeLeavesItOpenTheProbeDecidesTheGlyphs) {
  const struct {
    const char* name;
    std::string type;
    std::optional<int> column;
    GlyphEncoding glyphs;
    bool probed;
  } cases[] = {
      {"UTF-8: one glyph", "XTERM", 2, GlyphEncoding::Utf8, true},
      {"CP437: each byte a glyph", "XTERM", 3, GlyphEncoding::Cp437, true},
      {"a BBS terminal", "ANSI-BBS", 3, GlyphEncoding::Cp437, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair(SOCK_SEQPACKET);
    SlowClock clock;
    auto terminal = session(pair, SessionLimits{kQueueLimit, {}}, clock);
    ASSERT_NE(terminal, nullptr);
    AnsweringClient client(pair, answersFor(c.type), c.column, kDeviceAttributes);
    terminal->start();
    terminal->present(titled());
    EXPECT_EQ(terminal->profile().glyphs, c.glyphs);
    bool probed = false;
    for (const std::string& write : client.writes()) probed = probed || write.find("\x1b[6n") != std::string::npos;
    EXPECT_EQ(probed, c.probed);
  }
}

// The client's terminal answers the questions through the connection, and
// its answer decides as a local one does; the type the client told stands
// for TERM until then.
TEST(TelnetStart, TheRelayedAnswerDecidesTheColoursAndTheBlink) {
  const struct {
    const char* name;
    std::string type;
    std::string replies;  // to the colour questions
    ColorDepth colors;
    BlinkBy blink;
  } cases[] = {
      {"xterm, steady SGR 5", "VT100", "\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;18;21;22c", ColorDepth::Ansi16,
       BlinkBy::Program},
      {"VTE, though it says xterm", "XTERM", "\x1b[>65;7006;1c\x1b[?65;1;9c", ColorDepth::Ansi16, BlinkBy::Terminal},
      {"PuTTY: 24-bit", "XTERM", "\x1b[>0;136;0c\x1b[?6c", ColorDepth::TrueColor, BlinkBy::Program},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair(SOCK_SEQPACKET);
    SlowClock clock;
    auto terminal = session(pair, SessionLimits{kQueueLimit, {}}, clock);
    ASSERT_NE(terminal, nullptr);
    AnsweringClient client(pair, answersFor(c.type), 2, c.replies);
    terminal->start();
    const Screen screen = titled();  // the session keeps what it shows
    terminal->present(screen);
    Keyboard keyboard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto decided = [&] { return terminal->profile().blink == c.blink && terminal->profile().colors == c.colors; };
    while (!decided() && std::chrono::steady_clock::now() < deadline) {
      terminal->readInput(keyboard, Wait::None);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(terminal->profile().blink, c.blink);
    EXPECT_EQ(terminal->profile().colors, c.colors);
    EXPECT_TRUE(keyboard.queue.empty()) << "an answer reached the keys";
  }
}

// Keys and an Enter, then SHUT_WR, after the client's answers or while the
// start still waits for them: what came before the end is typed, and the session
// ends as a hang-up only once it is all taken.
TEST(TelnetSession, KeysThatCameBeforeTheEndOfInputAreTakenThenItIsAHangUp) {
  const struct {
    const char* name;
    std::string before;
  } cases[] = {
      {"after the answers", clientAnswers()},
      {"during the start", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    pair.send(c.before + "ab\r");
    shutdown(pair.client(), SHUT_WR);
    auto terminal = session(pair, SessionLimits{kQueueLimit, {}});
    ASSERT_NE(terminal, nullptr);
    Keyboard keyboard;
    terminal->start();
    terminal->readInput(keyboard, Wait::ForKey);
    EXPECT_EQ(keyboard.queue, (std::deque<Key>{Key::character('a'), Key::character('b'), keys::Enter}));
    keyboard.queue.clear();
    EXPECT_EQ(hangUpStatusOf([&] { terminal->readInput(keyboard, Wait::ForKey); }), 129);
  }
}

// A client that sends window sizes without end gets a repaint at most every
// 50 ms, for the last size.
TEST(TelnetSession, AFloodOfSizesRepaintsOnceAGapForTheLastSize) {
  SocketPair pair;
  ScriptClock clock;
  pair.send(clientAnswers());
  auto terminal = session(pair, SessionLimits{kQueueLimit, {}}, clock);
  ASSERT_NE(terminal, nullptr);
  const Screen screen = titled();
  terminal->start();
  terminal->present(screen);
  Keyboard keyboard;
  terminal->readInput(keyboard, Wait::None);
  pair.receive();
  std::string sizes;
  for (int i = 0; i < 200; ++i) sizes += windowSize(81 + i % 7, 30);
  pair.send(sizes + windowSize(60, 20));
  for (int i = 0; i < 20; ++i) terminal->readInput(keyboard, Wait::None);
  const std::string before = pair.receive();
  clock.at += std::chrono::milliseconds(50);
  for (int i = 0; i < 20; ++i) terminal->readInput(keyboard, Wait::None);
  const std::string after = pair.receive();
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_LE(count(before, "\x1b[2J"), 1u) << "one repaint for the first size at most";
  EXPECT_NE(after.find("(it is 60x20)"), std::string::npos) << "the last size is shown once the gap is over";
  EXPECT_LE(count(after, "\x1b[2J") + count(after, "(it is"), 2u);
}

// A termination while the telnet start still waits for the client ends the
// run as documented, not by the signal.
TEST(TelnetStart, SigtermDuringTheStartEndsWithStatus143) {
  SocketPair pair;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pair.server(), STDIN_FILENO);
    dup2(pair.server(), STDOUT_FILENO);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);
    execl(ZANK_APP_BINARY, ZANK_APP_BINARY, "--telnet", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Its requests have come: it waits for answers that never come.
  std::string told;
  for (int i = 0; i < 2000 && told.find(iac({TELNET_IAC, TELNET_DO, TELNET_TELOPT_NAWS})) == std::string::npos; ++i) {
    told += pair.receive();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGTERM);
  EXPECT_EQ(endOf(child), 143);
}


// One key every 20 seconds kept a session forever; its whole length ends
// it now, told apart from silence.
TEST(TelnetSession, ASessionEndsAtItsWholeLengthHoweverBusyAndSilenceIsToldApart) {
  const auto endOfRun = [](const std::function<void()>& action) -> std::optional<RunEnd> {
    try {
      action();
    } catch (const RunEnd& end) {
      return end;
    }
    return std::nullopt;
  };
  // A session begun on a scripted clock, ten minutes' idle limit and an hour's length.
  struct Begun {
    Begun() {
      pair.send(clientAnswers());
      terminal = session(pair, SessionLimits{kQueueLimit, std::chrono::minutes(10), std::chrono::minutes(60)}, clock);
      if (!terminal) return;
      terminal->start();
      terminal->readInput(keyboard, Wait::None);
    }
    SocketPair pair;
    ScriptClock clock;
    std::unique_ptr<Session> terminal;
    Keyboard keyboard;
  };
  {
    Begun busy;
    ASSERT_NE(busy.terminal, nullptr);
    std::optional<RunEnd> end;
    for (int i = 0; i < 200 && !end; ++i) {
      busy.clock.at += std::chrono::seconds(20);
      busy.pair.send("k");
      end = endOfRun([&] { busy.terminal->readInput(busy.keyboard, Wait::ForKey); });
      busy.keyboard.queue.clear();
    }
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitStatus, 129);
    EXPECT_EQ(end->cause, EndCause::SessionLimit);
    EXPECT_GE(busy.clock.at, Clock::TimePoint{} + std::chrono::minutes(60));
  }
  {
    Begun silent;
    ASSERT_NE(silent.terminal, nullptr);
    silent.clock.at += std::chrono::minutes(11);
    const auto end = endOfRun([&] { silent.terminal->readInput(silent.keyboard, Wait::None); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->cause, EndCause::IdleLimit);
  }
}

// A door on a connection a board has negotiated: the program asks nothing,
// neither options nor the terminal, and its start is settled at once.
TEST(TelnetTransport, StartedAsNegotiatedItAsksNothingAndIsSettledAtOnce) {
  TelnetTransport transport(TelnetTransport::Start::Negotiated);
  EXPECT_EQ(transport.takeReplies(), "");
  EXPECT_TRUE(transport.settled());
  EXPECT_EQ(transport.startPatience(), std::chrono::milliseconds(0));
  // A size the client tells of itself (on a resize) is taken all the same.
  const TransportInput input = transport.received("a" + windowSize(100, 37) + "b");
  EXPECT_EQ(input.keys, "ab");
  EXPECT_TRUE(input.resized);
  EXPECT_EQ(transport.size(), (WindowSize{37, 100}));
  // Commands are still the protocol's, never keys.
  EXPECT_TRUE(transport.received(iac({TELNET_IAC, TELNET_IP})).breakKey);
  EXPECT_EQ(transport.received(iac({TELNET_IAC, TELNET_NOP, 'x', TELNET_IAC, TELNET_IAC})).keys, "x\xff");
  std::string wire;
  transport.encode("\xff\xdb\xff", wire);
  EXPECT_EQ(wire, "\xff\xff\xdb\xff\xff");
  EXPECT_EQ(transport.takeReplies(), "");
}

// How many negotiations `wire` holds of each option: what the server asked
// or answered.
std::map<int, int> negotiationsByOption(const std::string& wire) {
  std::map<int, int> counts;
  for (std::size_t at = 0; at + 1 < wire.size(); ++at) {
    if (static_cast<unsigned char>(wire[at]) != TELNET_IAC) continue;
    const auto verb = static_cast<unsigned char>(wire[at + 1]);
    if (verb >= TELNET_WILL && verb <= TELNET_DONT && at + 2 < wire.size()) {
      ++counts[static_cast<unsigned char>(wire[at + 2])];
      at += 2;
    } else {
      ++at;  // IAC IAC is a data byte; any other command is two bytes
    }
  }
  return counts;
}

std::string repeated(const std::string& bytes, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += bytes;
  return out;
}

// A client that negotiates an option over and over is answered a burst,
// then once a gap; another option has a pace of its own, and the keys among
// what is dropped are typed as ever.
TEST(TelnetTransport, EachOptionIsAnsweredAtItsPaceAndWhatComesFasterIsDropped) {
  constexpr int kRefused = 99;  // an option the server does not have: DO and WILL are refused
  const std::string doIt = iac({TELNET_IAC, TELNET_DO, kRefused});
  const std::string willIt = iac({TELNET_IAC, TELNET_WILL, kRefused});
  const std::string flipEcho = iac({TELNET_IAC, TELNET_DONT, TELNET_TELOPT_ECHO, TELNET_IAC, TELNET_DO, TELNET_TELOPT_ECHO});
  struct Arrival {
    int ms;
    std::string bytes;
  };
  const auto every = [](int gapMs, int count, const std::string& bytes) {
    std::vector<Arrival> arrivals;
    for (int i = 0; i < count; ++i) arrivals.push_back({i * gapMs, bytes});
    return arrivals;
  };
  const struct {
    const char* name;
    std::vector<Arrival> arrivals;
    int option;
    int answers;
  } cases[] = {
      {"asked 100 times at once: the burst", {{0, repeated(doIt, 100)}}, kRefused, NegotiationPace::kBurst},
      {"asked once a gap for 5 s: every one", every(250, 20, doIt), kRefused, 20},
      {"asked every 10 ms for 10 s: the burst, then one a gap", every(10, 1000, doIt), kRefused, 4 + 39},
      {"asked both ways at once: one pace for the option", {{0, repeated(doIt + willIt, 50)}}, kRefused, 4},
      {"a burst, then another once the first is paid for",
       {{0, repeated(doIt, 100)}, {2000, repeated(doIt, 100)}}, kRefused, 8},
      {"another option flooded meanwhile", {{0, repeated(iac({TELNET_IAC, TELNET_DO, 100}), 100) + doIt}}, kRefused, 1},
      // DONT, DO, DONT, DO pass: WILL, WONT, WILL answer them.
      {"the echo flipped 100 times at once", {{0, repeated(flipEcho, 50)}}, TELNET_TELOPT_ECHO, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptClock clock;
    TelnetTransport transport(TelnetTransport::Start::Negotiate, clock);
    transport.takeReplies();  // the server's own requests
    std::string keys;
    for (const Arrival& arrival : c.arrivals) {
      clock.at = ::Clock::TimePoint{} + std::chrono::milliseconds(arrival.ms);
      keys += transport.received(arrival.bytes + "k").keys;
    }
    EXPECT_EQ(negotiationsByOption(transport.takeReplies())[c.option], c.answers);
    EXPECT_EQ(keys, std::string(c.arrivals.size(), 'k'));
  }
}

// A client that negotiates every option over and over, as fast as the line
// takes it and reading nothing, is silent all the same: the idle limit ends
// its session, and it was answered no faster than each option's pace.
TEST(TelnetSession, NegotiationWithoutEndIsSilenceAndTheIdleLimitEndsIt) {
  SocketPair pair;
  const auto began = std::chrono::steady_clock::now();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto terminal = session(pair, SessionLimits{kQueueLimit, std::chrono::milliseconds(300)});
    Keyboard keyboard;
    try {
      terminal->start();
      terminal->present(Screen{});
      for (;;) terminal->readInput(keyboard, Wait::ForKey);
    } catch (const RunEnd& end) {
      _exit(end.cause == EndCause::IdleLimit ? end.exitStatus : 1);
    }
  }
  close(pair.fds[0]);
  pair.fds[0] = -1;
  std::string round;
  for (const int verb : {TELNET_WILL, TELNET_WONT, TELNET_DO, TELNET_DONT}) {
    for (int option = 0; option < 256; ++option) round += iac({TELNET_IAC, verb, option});
  }
  // Until the child has gone and sending fails, or the test's patience runs out.
  const auto deadline = began + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::send(pair.client(), round.data(), round.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) continue;
    if (errno != EAGAIN) break;
    pollfd p{pair.client(), POLLOUT, 0};
    poll(&p, 1, 10);
  }
  const int end = endOf(child);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(end, 129) << "1: ended otherwise than by the idle limit; -1: still running";
  // The server's own requests besides: two of the binary option, one of the others.
  const int most = NegotiationPace::kBurst + 2 + static_cast<int>(seconds * 1000 / NegotiationPace::kGap.count());
  for (const auto& [option, count] : negotiationsByOption(pair.receive())) {
    EXPECT_LE(count, most) << "option " << option;
  }
}

}  // namespace
