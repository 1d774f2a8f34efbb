#include "session/pty_transport.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// No echo, no line buffering, no signal keys, no flow control, no output
// processing: every byte reaches the decoder and every byte sent is shown.
termios rawFrom(const termios& saved) {
  termios t = saved;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  // Without output processing a "\n" no longer returns the carriage, so the sender has to supply
  // its own "\r".
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  // A blocking read returns as soon as one byte is there, with no timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// Whether `found` turned each Enter typed under it into a line feed, so a
// line feed among those bytes is an Enter: with ICRNL, and neither INLCR,
// which would have made a typed line feed a CR, nor IGNCR, which dropped
// the Enter.
bool entersBecameLineFeeds(const termios& found) {
  return (found.c_iflag & ICRNL) != 0 && (found.c_iflag & (INLCR | IGNCR)) == 0;
}

std::size_t queuedBytes(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace

std::unique_ptr<PtyTransport> PtyTransport::open(int inFd, int outFd, std::string& error, bool jobControl) {
  termios saved{};
  if (!isatty(inFd) || !isatty(outFd) || tcgetattr(inFd, &saved) != 0) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  return std::unique_ptr<PtyTransport>(new PtyTransport(inFd, outFd, saved, jobControl));  // the constructor is private
}

PtyTransport::PtyTransport(int inFd, int outFd, const termios& saved, bool jobControl)
    : in_(inFd), out_(outFd), saved_(saved), raw_(rawFrom(saved)), jobControl_(jobControl) {}

bool PtyTransport::inForeground() const {
  const pid_t group = tcgetpgrp(in_);
  // A negative group means none could be learned; that counts as foreground.
  return group < 0 || group == getpgrp();
}

bool PtyTransport::takeOver() {
  termios found{};
  const bool cooked = tcgetattr(in_, &found) == 0 && entersBecameLineFeeds(found);
  cookedLeft_ = 0;
  if (tcsetattr(in_, TCSADRAIN, &raw_) != 0 && errno != EINTR) {
    return !(errno == EIO || errno == ENOTTY || errno == EBADF);
  }
  // What waits now was typed before: what comes from here on is raw.
  if (cooked) cookedLeft_ = queuedBytes(in_);
  return true;
}

void PtyTransport::handBack() {
  tcsetattr(in_, TCSAFLUSH, &saved_);
  cookedLeft_ = 0;  // discarded unread
}

TransportInput PtyTransport::received(std::string_view wire) {
  TransportInput input{std::string(wire)};
  const std::size_t cooked = std::min(cookedLeft_, wire.size());
  std::replace(input.keys.begin(), input.keys.begin() + static_cast<std::ptrdiff_t>(cooked), '\n', '\r');
  cookedLeft_ -= cooked;
  return input;
}

std::optional<WindowSize> PtyTransport::size() const {
  winsize size{};
  // The input descriptor is asked only if the call on the output fails; a zero row or column count
  // gives no size.
  if ((ioctl(out_, TIOCGWINSZ, &size) == 0 || ioctl(in_, TIOCGWINSZ, &size) == 0) && size.ws_row > 0 &&
      size.ws_col > 0) {
    return WindowSize{size.ws_row, size.ws_col};
  }
  return std::nullopt;
}
