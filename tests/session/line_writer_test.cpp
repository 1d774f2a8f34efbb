// The session's writer on a socket pair: what it tells of a write when the
// peer reads, has gone, stops reading, or a signal comes while it waits.

#include "session/line_writer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "session/telnet_transport.h"
#include "support/telnet_peer.h"

namespace {

// Time that moves on a minute each time it is read: any idle limit shorter
// than that is over at the first look.
struct HastyClock : ::Clock {
  ::Clock::TimePoint now() const override { return at += std::chrono::minutes(1); }
  mutable ::Clock::TimePoint at{};
};

// More than the pair holds at once, so the write has to wait for the peer.
const std::string kBig(1 << 20, 'x');

// The peer on its own thread, reading everything until the writer's end
// closes. It starts reading a moment late, so the write has filled the pair
// and waits for it.
class ReadingPeer {
 public:
  explicit ReadingPeer(const SocketPair& pair) : thread_([this, &pair] { run(pair.client()); }) {}
  ~ReadingPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // All it read, once the writer's end has closed.
  std::size_t receivedAll() {
    thread_.join();
    return received_;
  }

 private:
  void run(int fd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buffer[65536];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return;
      received_ += static_cast<std::size_t>(n);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> received_{0};
  std::thread thread_;
};

struct Writing {
  explicit Writing(std::chrono::milliseconds idle = {}, const ::Clock& clock = systemClock()) {
    std::string error;
    watch = SignalWatch::start(error);
    EXPECT_NE(watch, nullptr) << error;
    if (watch) writer = std::make_unique<LineWriter>(pair.server(), transport, *watch, signals, clock, idle);
  }
  SocketPair pair;
  TelnetTransport transport{TelnetTransport::Start::Negotiated};
  std::unique_ptr<SignalWatch> watch;
  std::deque<int> signals;
  std::unique_ptr<LineWriter> writer;
};

TEST(LineWriter, AllOfAWriteGoesOutInTheTransportsFormWhileThePeerReads) {
  Writing writing;
  ASSERT_NE(writing.writer, nullptr);
  ReadingPeer peer(writing.pair);
  // Each IAC doubled.
  EXPECT_EQ(writing.writer->writeOut("\xff" + kBig, Output::Update), Written::Done);
  close(writing.pair.fds[0]);
  writing.pair.fds[0] = -1;
  EXPECT_EQ(peer.receivedAll(), kBig.size() + 2);
}

TEST(LineWriter, APeerThatHasGoneOrStopsReadingPastTheIdleLimitIsHungUp) {
  {
    // Gone: an error of the write, not a broken pipe that ends the process.
    Writing writing;
    ASSERT_NE(writing.writer, nullptr);
    close(writing.pair.fds[1]);
    writing.pair.fds[1] = -1;
    EXPECT_EQ(writing.writer->writeWire("TITLE", Output::Update), Written::HungUp);
  }
  {
    HastyClock clock;
    Writing writing(std::chrono::milliseconds(1), clock);
    ASSERT_NE(writing.writer, nullptr);
    EXPECT_EQ(writing.writer->writeWire(kBig, Output::Whole), Written::HungUp);
  }
}

// A signal that comes while a write waits for the peer: an ending one gives
// up any write, a stop only an update past its whole part; the signal is
// kept for the session to act on.
TEST(LineWriter, ASignalWhileAWriteWaitsGivesItUpAsTheSignalAsks) {
  const struct {
    const char* name;
    int signal;
    Output kind;
    std::size_t wholePrefix;
    Written written;
  } cases[] = {
      {"an ending signal, an update", SIGTERM, Output::Update, 0, Written::Interrupted},
      {"an ending signal, a whole write", SIGHUP, Output::Whole, 0, Written::Interrupted},
      {"a stop, an update", SIGTSTP, Output::Update, 0, Written::Interrupted},
      {"a stop, a whole write", SIGTSTP, Output::Whole, 0, Written::Done},
      {"a stop, an update still in its whole part", SIGTSTP, Output::Update, kBig.size(), Written::Done},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Writing writing;
    ASSERT_NE(writing.writer, nullptr);
    raise(c.signal);  // caught by the watch: it waits to be collected
    std::unique_ptr<ReadingPeer> peer;
    if (c.written == Written::Done) peer = std::make_unique<ReadingPeer>(writing.pair);
    EXPECT_EQ(writing.writer->writeWire(kBig, c.kind, c.wholePrefix), c.written);
    if (c.written == Written::Interrupted) {
      EXPECT_EQ(writing.signals, std::deque<int>{c.signal});
    }
  }
}

TEST(LineWriter, APlainLineToACallerWhoHasGoneIsNoSignalAndNoError) {
  SocketPair pair;
  tellPlainly(pair.server(), "Closed.\r\n");
  EXPECT_EQ(pair.receive(), "Closed.\r\n");
  close(pair.fds[1]);
  pair.fds[1] = -1;
  tellPlainly(pair.server(), "Closed.\r\n");  // SIGPIPE at its default would end the test here
}

}  // namespace
