#include "session/line_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "session/deadlines.h"

namespace {

bool isSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// A socket's write never blocks, and a peer that has gone is an error of
// the write, not a broken pipe.
ssize_t writeTo(int fd, bool socket, std::string_view bytes, int flags) {
  return socket ? ::send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL) : ::write(fd, bytes.data(), bytes.size());
}

}  // namespace

void tellPlainly(int fd, std::string_view line) {
  // One short line fits whatever the connection holds; a caller who has
  // gone meanwhile is no signal and no error of the session's.
  const ssize_t n = writeTo(fd, isSocket(fd), line, 0);
  (void)n;
}

LineWriter::LineWriter(int fd, Transport& transport, SignalWatch& watch, std::deque<int>& signals, const Clock& clock,
                       std::chrono::milliseconds idle)
    : fd_(fd), isSocket_(isSocket(fd)), transport_(transport), watch_(watch), signals_(signals), clock_(clock),
      idle_(idle) {}

void LineWriter::waitInPoll() {
  if (idle_.count() <= 0 || isSocket_) return;
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) foundFlags_ = flags;
  nonBlocking(true);
}

void LineWriter::nonBlocking(bool on) {
  if (foundFlags_ >= 0) fcntl(fd_, F_SETFL, on ? foundFlags_ | O_NONBLOCK : foundFlags_);
}

ssize_t LineWriter::writeSome(std::string_view wire) const { return writeTo(fd_, isSocket_, wire, MSG_DONTWAIT); }

Written LineWriter::writeOut(std::string_view bytes, Output kind, std::size_t wholePrefix) {
  std::string wire;
  transport_.encode(bytes.substr(0, wholePrefix), wire);
  const std::size_t wireWhole = wire.size();
  transport_.encode(bytes.substr(std::min(wholePrefix, bytes.size())), wire);
  return writeWire(wire, kind, wireWhole);
}

Written LineWriter::writeWire(std::string_view wire, Output kind, std::size_t wholePrefix) {
  std::size_t done = 0;
  std::optional<Clock::TimePoint> blockedSince;
  while (done < wire.size()) {
    const ssize_t n = writeSome(wire.substr(done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      blockedSince.reset();
      continue;
    }
    const bool update = kind == Output::Update && done >= wholePrefix;
    if (n < 0 && errno == EINTR) {
      // The signal is kept for the session's next look at the signals. An
      // ending signal gives up any write (a terminal that does not read
      // would hold the run forever); a stop gives up an update (a background
      // write would be stopped again and again), which is then repainted
      // whole. The hand-back and take-over sequences are written whole while
      // the terminal is ours, so a stopped run never leaves it half set.
      watch_.collect(signals_);
      const bool giveUp = signalPending(signals_, isEndingSignal) ||
                          (update ? signalPending(signals_, isStopSignal) : !transport_.inForeground());
      if (giveUp) return Written::Interrupted;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!blockedSince) blockedSince = clock_.now();
      // A client that stopped reading is gone, as one that stopped typing.
      if (!awaitWritable(*blockedSince)) return Written::HungUp;
      if (signalPending(signals_, isEndingSignal) || (update && signalPending(signals_, isStopSignal))) {
        return Written::Interrupted;
      }
    } else {
      return Written::HungUp;  // the terminal has gone
    }
  }
  return Written::Done;
}

bool LineWriter::awaitWritable(Clock::TimePoint blockedSince) {
  const std::optional<Clock::TimePoint> until =
      earliest({idle_.count() > 0 ? std::optional(blockedSince + idle_) : std::nullopt, giveUpAt_});
  if (until && clock_.now() >= *until) return false;
  // A signal wakes the wait as it would interrupt a blocking write.
  std::array<pollfd, 2> fds = {pollfd{fd_, POLLOUT, 0}, pollfd{watch_.fd(), POLLIN, 0}};
  poll(fds.data(), fds.size(), pollTimeoutMs(until, clock_.now()));
  if ((fds[1].revents & POLLIN) != 0) watch_.collect(signals_);
  return true;
}
