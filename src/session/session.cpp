#include "session/session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <utility>

#include "console/input_event.h"
#include "console/run_end.h"
#include "session/deadlines.h"
#include "session/pty_transport.h"

namespace {

// Keys typed during the transport's start, held until the profile decides
// how to decode them, as many as the queue takes (this many without a
// bound); past this the rest waits in the connection.
constexpr std::size_t kStartReadLimit = 64 * 1024;

}  // namespace

std::unique_ptr<Session> Session::open(int inFd, int outFd, DisplayProfile profile, std::string& error,
                                       const Clock& clock) {
  auto transport = PtyTransport::open(inFd, outFd, error);
  if (!transport) return nullptr;
  DisplayRules rules;
  rules.fixed = profile;
  return open(Descriptors{inFd, outFd}, std::move(transport), std::move(rules), SessionLimits{}, error, clock);
}

std::unique_ptr<Session> Session::open(Descriptors descriptors, std::unique_ptr<Transport> transport,
                                       DisplayRules rules, const SessionLimits& limits, std::string& error,
                                       const Clock& clock) {
  // Signals are handled in the session's own loop, which the watch wakes,
  // from before the first byte is read or written.
  auto watch = SignalWatch::start(error);
  if (!watch) return nullptr;
  return std::unique_ptr<Session>(  // a private constructor
      new Session(descriptors, std::move(transport), std::move(watch), std::move(rules), limits, clock));
}

Session::Session(Descriptors descriptors, std::unique_ptr<Transport> transport, std::unique_ptr<SignalWatch> watch,
                 DisplayRules rules, const SessionLimits& limits, const Clock& clock)
    : descriptors_(descriptors),
      transport_(std::move(transport)),
      watch_(std::move(watch)),
      writer_(descriptors.out, *transport_, *watch_, signals_, clock, limits.idle),
      display_(std::move(rules)),
      limits_(limits),
      clock_(clock),
      renderer_(DisplayProfile{}),
      openedAt_(clock.now()),
      lastHeard_(clock.now()) {}

Session::~Session() {
  if (state_ == State::Restored) return;
  // Only a run that never got to its end comes here; its model may be gone
  // already, so the cursor stays where it is.
  if (state_ == State::Ours && transport_->inForeground()) {
    writeOut(renderer_.leave(nullptr), Output::Whole);
    transport_->handBack();
  }
  writer_.nonBlocking(false);
  state_ = State::Restored;
}

// Reading -----------------------------------------------------------------

bool Session::awaitInput(std::optional<TimePoint> until, bool mayRead) {
  std::array<pollfd, 2> fds = {pollfd{mayRead ? descriptors_.in : -1, POLLIN, 0}, pollfd{watch_->fd(), POLLIN, 0}};
  const int ready = poll(fds.data(), fds.size(), pollTimeoutMs(until, clock_.now()));
  if (ready < 0 && errno != EINTR && errno != EAGAIN) state_ = State::HungUp;
  if (ready <= 0) return false;
  if ((fds[1].revents & POLLIN) != 0) watch_->collect(signals_);
  if ((fds[0].revents & POLLIN) != 0) {
    readOnce();
  } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    state_ = State::HungUp;
  }
  return true;
}

std::size_t Session::startReadLimit() const {
  return limits_.queueLimit != 0 ? limits_.queueLimit : kStartReadLimit;
}

void Session::readOnce() {
  char buffer[4096];
  std::size_t room = sizeof buffer;
  if (!intake_) room = std::min(room, startReadLimit() - earlyKeys_.size());
  const ssize_t n = read(descriptors_.in, buffer, room);
  if (n > 0) {
    // A read short of the room took all there was just now.
    drained_ = static_cast<std::size_t>(n) < room;
    take(transport_->received(std::string_view(buffer, static_cast<std::size_t>(n))));
    flushReplies();
  } else if (n == 0) {
    // The end of input (a half-closed connection): what came before it is
    // still typed, then the session ends as a hang-up.
    inputEnded_ = true;
  } else if (errno != EINTR && errno != EAGAIN) {
    state_ = State::HungUp;  // the terminal hung up
  }
}

void Session::take(const TransportInput& input) {
  if (!input.keys.empty() || input.breakKey) lastHeard_ = clock_.now();
  if (input.breakKey) breakPending_ = true;
  if (input.resized) sizeChanged();
  // A protocol's close is the end of input: what came before it is typed.
  if (input.ended) inputEnded_ = true;
  if (intake_) {
    intake_->received(input.keys);
  } else {
    earlyKeys_ += startWatch_.filter(input.keys, clock_.now());
  }
}

void Session::readArrived(Keyboard& keyboard) {
  // Bounded, so a client that never stops sending cannot hold the program
  // in one look; a full queue leaves the rest unread.
  for (int reads = 0; reads < kReadsPerLook && state_ != State::HungUp && !queueFull(keyboard); ++reads) {
    if (!awaitInput(clock_.now(), true)) return;
    dispatch(keyboard);
  }
}

void Session::dispatch(Keyboard& keyboard) {
  if (std::exchange(breakPending_, false)) deliverEvent(kBreakEvent, keyboard, transport_->jobControl());
  if (!intake_) return;
  intake_->settle();
  takeAnswers();
  // Taken out first: a suspend below may decode more.
  for (const InputEvent& event : intake_->take()) {
    if (deliverEvent(event, keyboard, transport_->jobControl()) == EventEffect::Suspend) suspend(SIGTSTP, true);
  }
}

bool Session::answered(const Keyboard& keyboard, Wait wait) const {
  switch (wait) {
    case Wait::None:
      // A byte that has arrived is a key waiting: what is held for the Esc
      // delay is decided before the answer "nothing".
      return !keyboard.queue.empty() || !intake_->heldUntil();
    case Wait::ForKey:
      return !keyboard.queue.empty();
    case Wait::ForKeyOrBreak:
      return !keyboard.queue.empty() || keyboard.breakRequested;
  }
  return true;
}

bool Session::queueFull(const Keyboard& keyboard) const {
  return limits_.queueLimit != 0 && keyboard.queue.size() >= limits_.queueLimit;
}

std::optional<Clock::TimePoint> Session::silenceEnd() const {
  if (limits_.idle.count() <= 0) return std::nullopt;
  return lastHeard_ + limits_.idle;
}

std::optional<Clock::TimePoint> Session::sessionEnd() const {
  if (limits_.whole.count() <= 0) return std::nullopt;
  return openedAt_ + limits_.whole;
}

std::optional<Clock::TimePoint> Session::nextDeadline() const {
  return earliest({intake_->wakeAt(), blink_.nextTurn(), resizeDue_, silenceEnd(), sessionEnd()});
}

bool Session::nothingArrived(bool mayRepaint) const {
  if (!signals_.empty() || state_ == State::HungUp || intake_->heldUntil() || breakPending_) return false;
  if (mayRepaint && repaintOwed()) return false;
  if (resizeDue_ && clock_.now() >= *resizeDue_) return false;
  // Just drained by a read: what comes now is seen by the next wait.
  if (drained_ || inputEnded_) return true;
  std::array<pollfd, 2> fds = {pollfd{descriptors_.in, POLLIN, 0}, pollfd{watch_->fd(), POLLIN, 0}};
  return poll(fds.data(), fds.size(), 0) == 0;
}

void Session::readInput(Keyboard& keyboard, Wait wait) {
  assert(state_ != State::Starting && "start() comes first");
  if (wait == Wait::None) {
    if (keyboard.queue.empty()) turnBlinkIfDue();
    if (nothingArrived(keyboard.queue.empty())) {
      endIfOverTime();
      if (inputOver(keyboard)) hangUp();
      return;
    }
    // All that has come, so a paste is one update.
    readArrived(keyboard);
  }
  for (;;) {
    applyDueResize();
    // Keys still queued are taken first: the repaint goes out with them.
    handleSignals(keyboard.queue.empty());
    dispatch(keyboard);
    // Back from a Ctrl+Z: repainted, and what came meanwhile acted on, first.
    if (keyboard.queue.empty() && repaintOwed()) continue;
    if (state_ == State::HungUp) hangUp();
    endIfOverTime();
    if (answered(keyboard, wait)) return;
    if (inputOver(keyboard)) hangUp();
    // Asleep until a key, a signal, or the first thing due: the Esc delay
    // (or a possible reply's patience), the blink's turn, a held-back
    // resize, the idle limit.
    turnBlinkIfDue();
    awaitInput(nextDeadline(), !queueFull(keyboard) && !inputEnded_);
  }
}

bool Session::inputOver(const Keyboard& keyboard) const {
  return inputEnded_ && keyboard.queue.empty() && !intake_->heldUntil() && !breakPending_;
}

void Session::checkBreak(Keyboard& keyboard) {
  assert(state_ != State::Starting && "start() comes first");
  // Called for every text written: a break already known acts at once; the
  // terminal is looked at once for each frame presented, not for each text.
  if (!breakPending_ && signals_.empty() && lookedSincePresent_) return;
  lookedSincePresent_ = true;
  if (nothingArrived(false)) return;
  handleSignals(false);
  readArrived(keyboard);
  dispatch(keyboard);
  handleSignals(false);
  if (state_ == State::HungUp) hangUp();
}

void Session::hangUp(EndCause cause) { endRunWithStatus(kHangUpExitStatus, cause); }

void Session::endIfOverTime() {
  const TimePoint now = clock_.now();
  if (const auto end = silenceEnd(); end && now >= *end) hangUp(EndCause::IdleLimit);
  if (const auto end = sessionEnd(); end && now >= *end) hangUp(EndCause::SessionLimit);
}

// Signals -----------------------------------------------------------------

void Session::endIfSignalled() {
  const auto ending = std::find_if(signals_.begin(), signals_.end(), isEndingSignal);
  if (ending == signals_.end()) return;
  const int number = *ending;
  signals_.erase(ending);
  endRunForSignal(number);
}

void Session::handleSignals(bool mayRepaint) {
  // A repaint may be interrupted by more signals: they are acted on here
  // too, so none waits for a key and the last repaint has the last size.
  for (;;) {
    handleCollected();
    // Between reads the model is what was last presented, so it can be
    // repainted here; in the middle of drawing it waits for the next update.
    if (!mayRepaint || !repaintOwed()) return;
    present(*lastScreen_);
    watch_->collect(signals_);
    if (signals_.empty()) return;
  }
}

void Session::handleCollected() {
  coalesceSignals(signals_);
  endIfSignalled();
  while (!signals_.empty()) {
    const int number = signals_.front();
    signals_.pop_front();
    switch (number) {
      case SIGINT:
        breakPending_ = true;
        break;
      case SIGWINCH:
        sizeChanged();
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

void Session::suspend(int number, bool fromKeyboard) {
  if (state_ == State::Ours && transport_->inForeground()) {
    writeOut(std::exchange(owed_, std::string{}) + renderer_.leave(lastScreen_), Output::Whole);
    transport_->handBack();
  }
  owed_.clear();
  writer_.nonBlocking(false);
  if (state_ == State::Ours) state_ = State::Suspended;
  renderer_.invalidate();
  // An ending signal that came meanwhile ends the run instead.
  if (signalPending(signals_, isEndingSignal)) return;
  watch_->stopAsDefault(number, fromKeyboard, signals_);
  resume();
}

void Session::resume() {
  if (state_ != State::Suspended) return;
  // In the background the terminal is not ours; the continue signal of the
  // next "fg" brings it back.
  if (!transport_->inForeground()) return;
  if (!transport_->takeOver()) {
    state_ = State::HungUp;
    return;
  }
  writer_.nonBlocking(true);
  state_ = State::Ours;
  applySize();
  // Goes out with the repaint that follows, in one write.
  owed_ += renderer_.enter();
}

void Session::sizeChanged() {
  // A client that sends sizes without end gets a repaint at most every
  // kResizeGap, for the last size.
  const TimePoint now = clock_.now();
  if (lastResize_ && now < *lastResize_ + kResizeGap) {
    resizeDue_ = *lastResize_ + kResizeGap;
    return;
  }
  applySize();
}

void Session::applySize() {
  lastResize_ = clock_.now();
  resizeDue_.reset();
  if (const auto size = transport_->size()) renderer_.setSize(size->rows, size->cols);
  renderer_.invalidate();
  repaintWanted_ = true;
}

void Session::applyDueResize() {
  if (resizeDue_ && clock_.now() >= *resizeDue_) applySize();
}

// The display -------------------------------------------------------------

void Session::present(const Screen& screen) {
  assert(state_ != State::Starting && "start() comes first");
  lastScreen_ = &screen;
  lookedSincePresent_ = false;
  drained_ = false;
  if (state_ != State::Ours) return;
  endIfSignalled();
  repaintWanted_ = false;
  renderer_.setBlinkShown(blink_.shown());
  // The take-over sequence and the questions owed go out with the frame.
  const std::string owed = std::exchange(owed_, std::string{});
  const std::string bytes = owed + renderer_.update(screen);
  if (!bytes.empty()) writeOut(bytes, Output::Update, owed.size());
  blink_.track(renderer_.showsBlinking(), clock_.now());
  endIfSignalled();
}

void Session::turnBlinkIfDue() {
  if (!blink_.advance(clock_.now()) || lastScreen_ == nullptr) return;
  present(*lastScreen_);
}

void Session::restore(const Screen& screen) {
  if (state_ == State::Restored) return;
  lastScreen_ = &screen;
  const bool ours = transport_->inForeground();
  // Handed back with every blinking glyph in sight.
  renderer_.setBlinkShown(true);
  if (state_ == State::Ours && ours) {
    // In this order: the last update against what the terminal shows, then
    // the hand-back, which forgets it.
    std::string bytes = std::exchange(owed_, std::string{});
    bytes += renderer_.update(screen);
    bytes += renderer_.leave(&screen);
    writeOut(bytes, Output::Whole);
    const std::string farewell = transport_->takeFarewell();
    if (!farewell.empty() && state_ != State::HungUp) actOn(writer_.writeWire(farewell, Output::Whole));
  }
  // Discarding what was typed but not read keeps it from reaching the shell.
  if (ours && state_ != State::Starting) transport_->handBack();
  writer_.nonBlocking(false);
  state_ = State::Restored;
}

// Writing -----------------------------------------------------------------

void Session::writeOut(std::string_view bytes, Output kind, std::size_t wholePrefix) {
  if (state_ != State::HungUp) actOn(writer_.writeOut(bytes, kind, wholePrefix));
}

void Session::flushReplies() {
  const std::string replies = transport_->takeReplies();
  if (!replies.empty() && state_ != State::HungUp) actOn(writer_.writeWire(replies, Output::Whole));
}

void Session::actOn(Written written) {
  switch (written) {
    case Written::Done:
      break;
    case Written::Interrupted:
      // What was given up is repainted whole once the signal is acted on.
      renderer_.invalidate();
      repaintWanted_ = true;
      break;
    case Written::HungUp:
      state_ = State::HungUp;
      break;
  }
}
