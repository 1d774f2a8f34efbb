#include "console/unix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include "console/run_end.h"

namespace {

// Signals are handled in the program's own loop: the handler only writes the
// signal's number into a pipe that the keyboard wait also watches.
int gSignalPipe[2] = {-1, -1};

constexpr std::array<int, 8> kCaught = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
struct sigaction gPrevious[kCaught.size()];

extern "C" void onSignal(int number) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(number);
  if (gSignalPipe[1] >= 0) {
    const ssize_t written = write(gSignalPipe[1], &byte, 1);
    (void)written;  // a full pipe already holds enough wake-ups
  }
  errno = savedErrno;
}

void setNonBlockingCloseOnExec(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// No echo, no line buffering, no signal keys, no flow control, no output
// processing: every byte reaches the decoder and every byte sent is shown.
termios rawFrom(const termios& saved) {
  termios t = saved;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

std::unique_ptr<UnixTerminal> UnixTerminal::open(int inFd, int outFd, DisplayProfile profile, std::string& error,
                                                  const Clock& clock) {
  termios saved{};
  if (!isatty(inFd) || !isatty(outFd) || tcgetattr(inFd, &saved) != 0) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  if (gSignalPipe[0] >= 0) {
    error = "the terminal is already taken over";
    return nullptr;
  }
  if (pipe(gSignalPipe) != 0) {
    gSignalPipe[0] = gSignalPipe[1] = -1;
    error = "no pipe to watch the signals with";
    return nullptr;
  }
  setNonBlockingCloseOnExec(gSignalPipe[0]);
  setNonBlockingCloseOnExec(gSignalPipe[1]);
  std::unique_ptr<UnixTerminal> terminal(new UnixTerminal(inFd, outFd, profile, saved, clock));
  terminal->start();
  return terminal;
}

UnixTerminal::UnixTerminal(int inFd, int outFd, DisplayProfile profile, const termios& saved, const Clock& clock)
    : in_(inFd),
      out_(outFd),
      saved_(saved),
      raw_(rawFrom(saved)),
      renderer_(profile),
      decoder_(profile.glyphs == GlyphEncoding::Cp437 ? InputCharset::Cp437 : InputCharset::Utf8),
      clock_(clock) {}

void UnixTerminal::start() {
  // No SA_RESTART: a wait or a terminal call interrupted by a signal comes
  // back, and the signal is handled at once.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (std::size_t i = 0; i < kCaught.size(); ++i) sigaction(kCaught[i], &action, &gPrevious[i]);
  resume();
}

UnixTerminal::~UnixTerminal() {
  if (!restored_) {
    // Only a run that never got to its end comes here; its model may be
    // gone already, so the cursor stays where it is.
    if (rawActive_ && inForeground()) {
      writeOut(renderer_.leave(nullptr));
      tcsetattr(in_, TCSAFLUSH, &saved_);
    }
    restored_ = true;
  }
  for (std::size_t i = 0; i < kCaught.size(); ++i) sigaction(kCaught[i], &gPrevious[i], nullptr);
  for (int& fd : gSignalPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool UnixTerminal::inForeground() const {
  const pid_t group = tcgetpgrp(in_);
  return group < 0 || group == getpgrp();
}

void UnixTerminal::querySize() {
  winsize size{};
  if ((ioctl(out_, TIOCGWINSZ, &size) == 0 || ioctl(in_, TIOCGWINSZ, &size) == 0) && size.ws_row > 0 &&
      size.ws_col > 0) {
    renderer_.setSize(size.ws_row, size.ws_col);
  }
}

void UnixTerminal::writeOut(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !hungUp_) {
    const ssize_t n = write(out_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      // A stop signal interrupts for good (a background write would be
      // stopped again and again): the update is dropped and the whole
      // screen repainted on return. Any other signal just resumes it.
      drainSignalPipe();
      const bool stopping = std::any_of(signals_.begin(), signals_.end(),
                                        [](int s) { return s == SIGTSTP || s == SIGTTIN || s == SIGTTOU; });
      if (stopping) {
        renderer_.invalidate();
        repaintWanted_ = true;
        return;
      }
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{out_, POLLOUT, 0};
      poll(&pfd, 1, -1);
    } else {
      hungUp_ = true;  // the terminal has gone
    }
  }
}

void UnixTerminal::present(const Screen& screen) {
  lastScreen_ = &screen;
  if (!rawActive_ || hungUp_) return;
  repaintWanted_ = false;
  renderer_.setBlinkShown(blink_.shown());
  const std::string bytes = renderer_.update(screen);
  if (!bytes.empty()) writeOut(bytes);
  blink_.track(renderer_.showsBlinking(), clock_.now());
}

void UnixTerminal::turnBlinkIfDue() {
  if (!blink_.advance(clock_.now()) || lastScreen_ == nullptr) return;
  present(*lastScreen_);
}

bool UnixTerminal::nothingArrived(bool mayRepaint) {
  if (!signals_.empty() || hungUp_ || decoder_.pending()) return false;
  if (mayRepaint && repaintWanted_ && lastScreen_ != nullptr) return false;
  std::array<pollfd, 2> fds = {pollfd{in_, POLLIN, 0}, pollfd{gSignalPipe[0], POLLIN, 0}};
  return poll(fds.data(), fds.size(), 0) == 0;
}

void UnixTerminal::drainSignalPipe() {
  if (gSignalPipe[0] < 0) return;
  unsigned char buffer[64];
  for (;;) {
    const ssize_t n = read(gSignalPipe[0], buffer, sizeof buffer);
    if (n > 0) {
      signals_.insert(signals_.end(), buffer, buffer + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

void UnixTerminal::handleSignals(Keyboard& keyboard, bool mayRepaint) {
  drainSignalPipe();
  while (!signals_.empty()) {
    const int number = signals_.front();
    signals_.pop_front();
    switch (number) {
      case SIGINT:
        keyboard.breakRequested = true;
        break;
      case SIGTERM:
      case SIGHUP:
        endRunWithStatus(128 + number);
      case SIGWINCH:
        querySize();
        renderer_.invalidate();
        repaintWanted_ = true;
        break;
      case SIGTSTP:
      case SIGTTIN:
      case SIGTTOU:
        suspend(number, false);
        break;
      case SIGCONT:
        resume();
        break;
      default:
        break;
    }
  }
  // Between reads the model is what was last presented, so it can be
  // repainted here; in the middle of drawing it waits for the next update.
  if (mayRepaint && repaintWanted_ && lastScreen_ != nullptr) present(*lastScreen_);
}

void UnixTerminal::suspend(int number, bool fromKeyboard) {
  if (rawActive_ && !hungUp_ && inForeground()) {
    writeOut(renderer_.leave(lastScreen_));
    tcsetattr(in_, TCSAFLUSH, &saved_);
  }
  rawActive_ = false;
  renderer_.invalidate();
  // Stop as the signal's default action would, then carry on.
  struct sigaction defaultAction {};
  struct sigaction ours {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(number, &defaultAction, &ours);
  if (fromKeyboard) {
    kill(0, SIGTSTP);  // the whole job stops, as the terminal's own Ctrl+Z would do
  } else {
    raise(number);
  }
  sigaction(number, &ours, nullptr);
  // Here the run goes on: continued, or never stopped (an orphaned process
  // group may not stop). The continue signal that woke it is this resume.
  drainSignalPipe();
  signals_.erase(std::remove(signals_.begin(), signals_.end(), SIGCONT), signals_.end());
  resume();
}

void UnixTerminal::resume() {
  if (restored_ || hungUp_) return;
  // In the background the terminal is not ours; the continue signal of the
  // next "fg" brings it back.
  if (!inForeground()) return;
  if (tcsetattr(in_, TCSADRAIN, &raw_) != 0 && errno != EINTR) {
    hungUp_ = errno == EIO || errno == ENOTTY || errno == EBADF;
  }
  rawActive_ = true;
  querySize();
  renderer_.invalidate();
  writeOut(renderer_.enter());
  repaintWanted_ = true;
}

int UnixTerminal::escRemainingMs() const {
  using namespace std::chrono;
  const auto left = lastByte_ + milliseconds(KeyDecoder::kEscDelayMs) - steady_clock::now();
  if (left <= steady_clock::duration::zero()) return 0;
  // Rounded up, so the wait never ends just before the delay is over.
  return static_cast<int>(std::min<long long>(ceil<milliseconds>(left).count(), KeyDecoder::kEscDelayMs));
}

void UnixTerminal::dispatch(Keyboard& keyboard) {
  // Taken out first: a suspend below may decode more into events_.
  std::vector<InputEvent> events;
  events.swap(events_);
  for (const InputEvent& event : events) {
    switch (event.kind) {
      case InputEvent::Kind::Key:
        keyboard.queue.push_back(event.key);
        break;
      case InputEvent::Kind::Break:
        keyboard.breakRequested = true;
        break;
      case InputEvent::Kind::Suspend:
        suspend(SIGTSTP, true);
        break;
    }
  }
}

bool UnixTerminal::pollOnce(Keyboard& keyboard, int timeoutMs) {
  std::array<pollfd, 2> fds = {pollfd{in_, POLLIN, 0}, pollfd{gSignalPipe[0], POLLIN, 0}};
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0 && errno != EINTR && errno != EAGAIN) hungUp_ = true;
  bool gotBytes = false;
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    char buffer[4096];
    const ssize_t n = read(in_, buffer, sizeof buffer);
    if (n > 0) {
      lastByte_ = std::chrono::steady_clock::now();
      decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), events_);
      gotBytes = true;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      hungUp_ = true;  // end of input: the terminal hung up
    }
  } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    hungUp_ = true;
  }
  if (!gotBytes && decoder_.pending() && escRemainingMs() == 0) decoder_.expire(events_);
  dispatch(keyboard);
  return gotBytes;
}

void UnixTerminal::hangUp() { endRunWithStatus(128 + SIGHUP); }

void UnixTerminal::readInput(Keyboard& keyboard, Wait wait) {
  if (wait == Wait::None) {
    if (keyboard.queue.empty()) turnBlinkIfDue();
    if (nothingArrived(true)) return;
    handleSignals(keyboard, true);
    while (!hungUp_ && pollOnce(keyboard, 0)) {
    }
    handleSignals(keyboard, true);
    if (hungUp_) hangUp();
    return;
  }
  for (;;) {
    handleSignals(keyboard, true);
    if (hungUp_) hangUp();
    if (!keyboard.queue.empty()) return;
    if (wait == Wait::ForKeyOrBreak && keyboard.breakRequested) return;
    // Asleep in poll: with no timeout, or the Esc delay while a sequence is
    // unfinished, or the blink's half-cycle while a blinking glyph shows.
    turnBlinkIfDue();
    const int blinkMs = blink_.msToNextTurn(clock_.now());
    const int escMs = decoder_.pending() ? escRemainingMs() : -1;
    pollOnce(keyboard, escMs < 0 || (blinkMs >= 0 && blinkMs < escMs) ? blinkMs : escMs);
  }
}

void UnixTerminal::checkBreak(Keyboard& keyboard) {
  // Called for every text written: a look at the terminal only when poll
  // says something has come.
  if (nothingArrived(false)) return;
  handleSignals(keyboard, false);
  while (!hungUp_ && pollOnce(keyboard, 0)) {
  }
  handleSignals(keyboard, false);
  if (hungUp_) hangUp();
}

void UnixTerminal::restore(const Screen& screen) {
  if (restored_) return;
  restored_ = true;
  lastScreen_ = &screen;
  const bool ours = inForeground();
  // Handed back with every blinking glyph in sight.
  renderer_.setBlinkShown(true);
  if (rawActive_ && !hungUp_ && ours) writeOut(renderer_.update(screen) + renderer_.leave(&screen));
  // Discarding what was typed but not read keeps it from reaching the shell.
  if (ours) tcsetattr(in_, TCSAFLUSH, &saved_);
  rawActive_ = false;
}
