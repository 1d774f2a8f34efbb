#include "console/unix_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include "console/run_end.h"

namespace {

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
                                                 const ColorAnswer& askColors, const Clock& clock) {
  termios saved{};
  if (!isatty(inFd) || !isatty(outFd) || tcgetattr(inFd, &saved) != 0) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  // Signals are handled in the program's own loop, which the watch wakes.
  auto watch = SignalWatch::start(error);
  if (!watch) return nullptr;
  std::unique_ptr<UnixTerminal> terminal(new UnixTerminal(inFd, outFd, profile, saved, clock));
  terminal->watch_ = std::move(watch);
  terminal->start(askColors);
  return terminal;
}

UnixTerminal::UnixTerminal(int inFd, int outFd, DisplayProfile profile, const termios& saved, const Clock& clock)
    : in_(inFd),
      out_(outFd),
      saved_(saved),
      raw_(rawFrom(saved)),
      renderer_(profile),
      intake_(profile.glyphs == GlyphEncoding::Cp437 ? InputCharset::Cp437 : InputCharset::Utf8, clock),
      clock_(clock) {}

void UnixTerminal::start(const ColorAnswer& askColors) {
  if (askColors) this->askColors(askColors);
  resume();
}

void UnixTerminal::askColors(const ColorAnswer& decide) {
  // Raw first, so the replies are neither echoed nor held back for a line.
  if (!inForeground() || tcsetattr(in_, TCSADRAIN, &raw_) != 0) return;
  writeOut(std::string(kColorQuestions), Output::Whole);
  intake_.watchReplies();
  // Most terminals answer at once; the sentinel's reply ends the wait. A
  // later reply is still taken out of the keys (see ReplyWatch).
  const auto until = clock_.now() + std::chrono::milliseconds(100);
  while (!hungUp_ && intake_.replies().watching()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock_.now()).count();
    if (left <= 0) break;
    pollfd pfd{in_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0 || (pfd.revents & POLLIN) == 0) continue;
    char buffer[512];
    const ssize_t n = read(in_, buffer, sizeof buffer);
    if (n > 0) intake_.received(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (n == 0) break;
  }
  DisplayProfile profile = renderer_.profile();
  profile.colors = decide(ColorReplies{intake_.replies().trueColor()});
  renderer_ = Renderer(profile);
}

UnixTerminal::~UnixTerminal() {
  if (!restored_) {
    // Only a run that never got to its end comes here; its model may be
    // gone already, so the cursor stays where it is.
    if (rawActive_ && inForeground()) {
      writeOut(renderer_.leave(nullptr), Output::Whole);
      tcsetattr(in_, TCSAFLUSH, &saved_);
    }
    restored_ = true;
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

bool UnixTerminal::pending(bool (*kind)(int)) const { return std::any_of(signals_.begin(), signals_.end(), kind); }

void UnixTerminal::endIfSignalled() {
  const auto ending = std::find_if(signals_.begin(), signals_.end(), isEndingSignal);
  if (ending == signals_.end()) return;
  const int number = *ending;
  signals_.erase(ending);
  endRunForSignal(number);
}

void UnixTerminal::writeOut(const std::string& bytes, Output kind) {
  std::size_t done = 0;
  while (done < bytes.size() && !hungUp_) {
    const ssize_t n = write(out_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      // The signal is kept for the next look at the signals. An ending
      // signal gives up any write (a terminal that does not read would hold
      // the run forever); a stop gives up an update (a background write
      // would be stopped again and again), which is then repainted whole.
      // The hand-back and take-over sequences are written whole while the
      // terminal is ours, so a stopped run never leaves it half set.
      watch_->collect(signals_);
      const bool giveUp = pending(isEndingSignal) ||
                          (kind == Output::Update ? pending(isStopSignal) : !inForeground());
      if (giveUp) {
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
  endIfSignalled();
  repaintWanted_ = false;
  renderer_.setBlinkShown(blink_.shown());
  const std::string bytes = renderer_.update(screen);
  if (!bytes.empty()) writeOut(bytes, Output::Update);
  blink_.track(renderer_.showsBlinking(), clock_.now());
  endIfSignalled();
}

void UnixTerminal::turnBlinkIfDue() {
  if (!blink_.advance(clock_.now()) || lastScreen_ == nullptr) return;
  present(*lastScreen_);
}

bool UnixTerminal::nothingArrived(bool mayRepaint) {
  if (!signals_.empty() || hungUp_ || intake_.heldMs() >= 0) return false;
  if (mayRepaint && repaintWanted_ && lastScreen_ != nullptr) return false;
  std::array<pollfd, 2> fds = {pollfd{in_, POLLIN, 0}, pollfd{watch_->fd(), POLLIN, 0}};
  return poll(fds.data(), fds.size(), 0) == 0;
}

void UnixTerminal::handleSignals(Keyboard& keyboard, bool mayRepaint) {
  // A repaint may be interrupted by more signals: they are acted on here
  // too, so none waits for a key and the last repaint has the last size.
  watch_->collect(signals_);
  for (;;) {
    handleCollected(keyboard);
    // Between reads the model is what was last presented, so it can be
    // repainted here; in the middle of drawing it waits for the next update.
    if (mayRepaint && repaintWanted_ && lastScreen_ != nullptr) present(*lastScreen_);
    watch_->collect(signals_);
    if (signals_.empty()) return;
  }
}

void UnixTerminal::handleCollected(Keyboard& keyboard) {
  coalesceSignals(signals_);
  endIfSignalled();
  while (!signals_.empty()) {
    const int number = signals_.front();
    signals_.pop_front();
    switch (number) {
      case SIGINT:
        keyboard.breakRequested = true;
        break;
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
        // One that came while the others were acted on.
        if (isEndingSignal(number)) endRunForSignal(number);
        break;
    }
  }
}

void UnixTerminal::suspend(int number, bool fromKeyboard) {
  if (rawActive_ && !hungUp_ && inForeground()) {
    writeOut(renderer_.leave(lastScreen_), Output::Whole);
    tcsetattr(in_, TCSAFLUSH, &saved_);
  }
  rawActive_ = false;
  renderer_.invalidate();
  // An ending signal that came meanwhile ends the run instead.
  if (pending(isEndingSignal)) return;
  watch_->stopAsDefault(number, fromKeyboard, signals_);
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
  writeOut(renderer_.enter(), Output::Whole);
  repaintWanted_ = true;
}

void UnixTerminal::dispatch(Keyboard& keyboard) {
  // Taken out first: a suspend below may decode more.
  for (const InputEvent& event : intake_.take()) {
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
  std::array<pollfd, 2> fds = {pollfd{in_, POLLIN, 0}, pollfd{watch_->fd(), POLLIN, 0}};
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0 && errno != EINTR && errno != EAGAIN) hungUp_ = true;
  bool gotBytes = false;
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    char buffer[4096];
    const ssize_t n = read(in_, buffer, sizeof buffer);
    if (n > 0) {
      intake_.received(std::string_view(buffer, static_cast<std::size_t>(n)));
      gotBytes = true;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      hungUp_ = true;  // end of input: the terminal hung up
    }
  } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    hungUp_ = true;
  }
  intake_.settle();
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
    // Bytes that have arrived are keys waiting: what is held for the Esc
    // delay is decided before the answer "nothing".
    for (int ms; !hungUp_ && (ms = intake_.lookWaitMs(keyboard)) >= 0;) {
      pollOnce(keyboard, ms);
      handleSignals(keyboard, true);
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
    // unfinished (or a possible reply while the replies are awaited), or the
    // blink's half-cycle while a blinking glyph shows.
    turnBlinkIfDue();
    const int blinkMs = blink_.msToNextTurn(clock_.now());
    const int escMs = intake_.wakeMs();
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
  if (rawActive_ && !hungUp_ && ours) writeOut(renderer_.update(screen) + renderer_.leave(&screen), Output::Whole);
  // Discarding what was typed but not read keeps it from reaching the shell.
  if (ours) tcsetattr(in_, TCSAFLUSH, &saved_);
  rawActive_ = false;
}

std::unique_ptr<UnixTerminal> openProcessTerminal(std::string& error) {
  const TerminalEnvironment environment = processEnvironment();
  const TerminfoFacts terminfo = readTerminfo(environment.term);
  ColorAnswer askColors;
  if (shouldAskColors(environment)) {
    askColors = [=](const ColorReplies& replies) { return chooseColorDepth(environment, terminfo, replies); };
  }
  return UnixTerminal::open(STDIN_FILENO, STDOUT_FILENO, chooseDisplayProfile(environment, terminfo), error,
                            askColors);
}
