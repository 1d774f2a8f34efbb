#include "session/unix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <utility>

#include "session/pty_transport.h"
#include "console/run_end.h"
#include "session/telnet_transport.h"

std::unique_ptr<UnixTerminal> UnixTerminal::open(int inFd, int outFd, DisplayProfile profile, std::string& error,
                                                 const ColorAnswer& askColors, const Clock& clock) {
  auto transport = PtyTransport::open(inFd, outFd, error);
  if (!transport) return nullptr;
  return open(std::move(transport), profile, SessionLimits{}, error, askColors, clock);
}

std::unique_ptr<UnixTerminal> UnixTerminal::open(std::unique_ptr<Transport> transport, DisplayProfile profile,
                                                 const SessionLimits& limits, std::string& error,
                                                 const ColorAnswer& askColors, const Clock& clock) {
  // Signals are handled in the program's own loop, which the watch wakes.
  auto watch = SignalWatch::start(error);
  if (!watch) return nullptr;
  std::unique_ptr<UnixTerminal> terminal(new UnixTerminal(std::move(transport), profile, limits, clock));
  terminal->watch_ = std::move(watch);
  terminal->start(askColors);
  return terminal;
}

UnixTerminal::UnixTerminal(std::unique_ptr<Transport> transport, DisplayProfile profile, const SessionLimits& limits,
                           const Clock& clock)
    : transport_(std::move(transport)),
      in_(transport_->inFd()),
      out_(transport_->outFd()),
      limits_(limits),
      renderer_(profile),
      intake_(inputCharsetFor(profile), clock),
      clock_(clock),
      lastHeard_(clock.now()) {}

void UnixTerminal::start(const ColorAnswer& askColors) {
  // A write that cannot go on must not hold the session past its idle
  // limit: the output waits in poll, not in write.
  if (limits_.idle.count() > 0) {
    const int flags = fcntl(out_, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) outFlags_ = flags;
    nonBlockingOutput(true);
  }
  early_ = transport_->takeEarly();
  if (askColors) this->askColors(askColors);
  resume();
}

void UnixTerminal::nonBlockingOutput(bool on) {
  if (outFlags_ >= 0) fcntl(out_, F_SETFL, on ? outFlags_ | O_NONBLOCK : outFlags_);
}

void UnixTerminal::askColors(const ColorAnswer& decide) {
  // Raw first, so the replies are neither echoed nor held back for a line.
  if (!inForeground() || !transport_->takeOver()) return;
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
    if (n > 0) {
      TransportInput input;
      transport_->received(std::string_view(buffer, static_cast<std::size_t>(n)), input);
      intake_.received(input.keys);
    }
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
      transport_->handBack();
    }
    nonBlockingOutput(false);
    restored_ = true;
  }
}

void UnixTerminal::querySize() {
  if (const auto size = transport_->size()) renderer_.setSize(size->rows, size->cols);
}

bool UnixTerminal::pending(bool (*kind)(int)) const { return std::any_of(signals_.begin(), signals_.end(), kind); }

void UnixTerminal::endIfSignalled() {
  const auto ending = std::find_if(signals_.begin(), signals_.end(), isEndingSignal);
  if (ending == signals_.end()) return;
  const int number = *ending;
  signals_.erase(ending);
  endRunForSignal(number);
}

void UnixTerminal::writeOut(const std::string& bytes, Output kind) { writeWire(transport_->encode(bytes), kind); }

void UnixTerminal::writeWire(const std::string& wire, Output kind) {
  std::size_t done = 0;
  std::optional<Clock::TimePoint> blockedSince;
  while (done < wire.size() && !hungUp_) {
    const ssize_t n = write(out_, wire.data() + done, wire.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      blockedSince.reset();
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
      if (!blockedSince) blockedSince = clock_.now();
      // A client that stopped reading is gone, as one that stopped typing.
      if (!awaitWritable(*blockedSince)) {
        hungUp_ = true;
      } else if (pending(isEndingSignal) || (kind == Output::Update && pending(isStopSignal))) {
        renderer_.invalidate();
        repaintWanted_ = true;
        return;
      }
    } else {
      hungUp_ = true;  // the terminal has gone
    }
  }
}

bool UnixTerminal::awaitWritable(Clock::TimePoint blockedSince) {
  int ms = -1;
  if (limits_.idle.count() > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(blockedSince + limits_.idle - clock_.now());
    if (left.count() <= 0) return false;
    ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
  }
  // A signal wakes the wait as it would interrupt a blocking write.
  std::array<pollfd, 2> fds = {pollfd{out_, POLLOUT, 0}, pollfd{watch_->fd(), POLLIN, 0}};
  poll(fds.data(), fds.size(), ms);
  if ((fds[1].revents & POLLIN) != 0) watch_->collect(signals_);
  return true;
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
  if (!signals_.empty() || hungUp_ || intake_.heldMs() >= 0 || !early_.empty()) return false;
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
        // Without job control (a connection) there is no one to continue it.
        if (transport_->jobControl()) suspend(number, false);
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
    transport_->handBack();
  }
  nonBlockingOutput(false);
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
  if (!transport_->takeOver()) hungUp_ = true;
  nonBlockingOutput(true);
  rawActive_ = true;
  querySize();
  renderer_.invalidate();
  writeOut(renderer_.enter(), Output::Whole);
  repaintWanted_ = true;
}

void UnixTerminal::dispatch(Keyboard& keyboard) {
  // Taken out first: a suspend below may decode more.
  for (const InputEvent& event : intake_.take()) {
    if (deliverEvent(event, keyboard, transport_->jobControl()) == EventEffect::Suspend) suspend(SIGTSTP, true);
  }
}

bool UnixTerminal::queueFull(const Keyboard& keyboard) const {
  return limits_.queueLimit != 0 && keyboard.queue.size() >= limits_.queueLimit;
}

void UnixTerminal::take(const TransportInput& input, Keyboard& keyboard) {
  if (!input.keys.empty() || input.breakKey) lastHeard_ = clock_.now();
  intake_.received(input.keys);
  if (input.breakKey) keyboard.breakRequested = true;
  if (input.resized) {
    querySize();
    renderer_.invalidate();
    repaintWanted_ = true;
  }
}

bool UnixTerminal::pollOnce(Keyboard& keyboard, int timeoutMs) {
  if (!early_.empty()) {
    take(std::exchange(early_, TransportInput{}), keyboard);
    timeoutMs = 0;
  }
  // A full queue leaves the input unread, so the sender is held back.
  const bool full = queueFull(keyboard);
  std::array<pollfd, 2> fds = {pollfd{full ? -1 : in_, POLLIN, 0}, pollfd{watch_->fd(), POLLIN, 0}};
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0 && errno != EINTR && errno != EAGAIN) hungUp_ = true;
  bool gotBytes = false;
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    char buffer[4096];
    const ssize_t n = read(in_, buffer, sizeof buffer);
    if (n > 0) {
      TransportInput input;
      transport_->received(std::string_view(buffer, static_cast<std::size_t>(n)), input);
      take(input, keyboard);
      const std::string replies = transport_->takeReplies();
      if (!replies.empty()) writeWire(replies, Output::Whole);
      gotBytes = true;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      hungUp_ = true;  // end of input: the terminal hung up
    }
  } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    hungUp_ = true;
  }
  intake_.settle();
  dispatch(keyboard);
  return gotBytes && !queueFull(keyboard);
}

int UnixTerminal::msToIdleEnd() const {
  if (limits_.idle.count() <= 0) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastHeard_ + limits_.idle - clock_.now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void UnixTerminal::hangUp() { endRunWithStatus(kHangUpExitStatus); }

void UnixTerminal::readArrived(Keyboard& keyboard) {
  // Bounded, so a client that never stops sending cannot hold the program
  // in one look.
  for (int reads = 0; reads < kReadsPerLook && !hungUp_ && pollOnce(keyboard, 0); ++reads) {
  }
}

void UnixTerminal::readInput(Keyboard& keyboard, Wait wait) {
  if (wait == Wait::None) {
    if (keyboard.queue.empty()) turnBlinkIfDue();
    if (nothingArrived(true)) {
      if (msToIdleEnd() == 0) hangUp();
      return;
    }
    handleSignals(keyboard, true);
    readArrived(keyboard);
    // Bytes that have arrived are keys waiting: what is held for the Esc
    // delay is decided before the answer "nothing".
    for (int ms; !hungUp_ && (ms = intake_.lookWaitMs(keyboard)) >= 0;) {
      pollOnce(keyboard, ms);
      handleSignals(keyboard, true);
    }
    handleSignals(keyboard, true);
    if (hungUp_ || msToIdleEnd() == 0) hangUp();
    return;
  }
  for (;;) {
    handleSignals(keyboard, true);
    if (hungUp_) hangUp();
    if (!keyboard.queue.empty()) return;
    if (wait == Wait::ForKeyOrBreak && keyboard.breakRequested) return;
    // Silence as long as a session may keep is a hang-up.
    const int idleMs = msToIdleEnd();
    if (idleMs == 0) hangUp();
    // Asleep in poll: with no timeout, or the Esc delay while a sequence is
    // unfinished (or a possible reply while the replies are awaited), or the
    // blink's half-cycle while a blinking glyph shows, or the end of the idle
    // time.
    turnBlinkIfDue();
    const auto sooner = [](int a, int b) { return a < 0 || (b >= 0 && b < a) ? b : a; };
    pollOnce(keyboard, sooner(sooner(blink_.msToNextTurn(clock_.now()), intake_.wakeMs()), idleMs));
  }
}

void UnixTerminal::checkBreak(Keyboard& keyboard) {
  // Called for every text written: a look at the terminal only when poll
  // says something has come.
  if (nothingArrived(false)) return;
  handleSignals(keyboard, false);
  readArrived(keyboard);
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
  if (ours) transport_->handBack();
  nonBlockingOutput(false);
  rawActive_ = false;
}
