#include "session/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <utility>

#include "console/input_event.h"
#include "console/run_end.h"
#include "session/pty_transport.h"
#include "session/terminfo.h"
#include "terminal/terminal_replies.h"

namespace {

// The soonest of the moments given; none when none is.
std::optional<Clock::TimePoint> earliest(std::initializer_list<std::optional<Clock::TimePoint>> moments) {
  std::optional<Clock::TimePoint> soonest;
  for (const auto& moment : moments) {
    if (moment && (!soonest || *moment < *soonest)) soonest = moment;
  }
  return soonest;
}

// Keys typed during the transport's start, held until the profile decides
// how to decode them, as many as the queue takes (this many without a
// bound); past this the rest waits in the connection.
constexpr std::size_t kStartReadLimit = 64 * 1024;

}  // namespace

DisplayRules processDisplayRules() {
  DisplayRules rules;
  rules.environment = [](std::string_view) { return processEnvironment(); };
  rules.readTerminfo = true;
  rules.mayAsk = true;
  return rules;
}

DisplayRules clientDisplayRules(const TerminalEnvironment& operatorEnv) {
  DisplayRules rules;
  rules.environment = [operatorEnv](std::string_view terminalType) {
    return clientEnvironment(terminalType, operatorEnv);
  };
  rules.mayAsk = true;
  rules.probeEncoding = true;
  return rules;
}

DisplayRules doorConnectionDisplayRules(const TerminalEnvironment& operatorEnv) {
  DisplayRules rules;
  // No type was asked for: one the client told unasked changes nothing.
  rules.environment = [operatorEnv](std::string_view) { return clientEnvironment("", operatorEnv); };
  return rules;
}

DisplayRules doorTerminalDisplayRules() {
  DisplayRules rules;
  rules.environment = [](std::string_view) { return processEnvironment(); };
  rules.readTerminfo = true;
  rules.boardGlyphs = true;
  return rules;
}

int pollTimeoutMs(std::optional<Clock::TimePoint> until, Clock::TimePoint now) {
  if (!until) return -1;
  if (*until <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
  return static_cast<int>(std::min<long long>(left, 60'000));
}

std::unique_ptr<Session> Session::open(int inFd, int outFd, DisplayProfile profile, std::string& error,
                                                 const Clock& clock) {
  auto transport = PtyTransport::open(inFd, outFd, error);
  if (!transport) return nullptr;
  DisplayRules rules;
  rules.fixed = profile;
  return open(Descriptors{inFd, outFd}, std::move(transport), std::move(rules), SessionLimits{}, error, clock);
}

std::unique_ptr<Session> Session::open(Descriptors descriptors, std::unique_ptr<Transport> transport, DisplayRules rules,
                                                 const SessionLimits& limits, std::string& error,
                                                 const Clock& clock) {
  // Signals are handled in the session's own loop, which the watch wakes,
  // from before the first byte is read or written.
  auto watch = SignalWatch::start(error);
  if (!watch) return nullptr;
  std::unique_ptr<Session> terminal(
      new Session(descriptors, std::move(transport), std::move(rules), limits, clock));  // private constructor
  terminal->watch_ = std::move(watch);
  return terminal;
}

Session::Session(Descriptors descriptors, std::unique_ptr<Transport> transport, DisplayRules rules,
                           const SessionLimits& limits, const Clock& clock)
    : descriptors_(descriptors),
      transport_(std::move(transport)),
      rules_(std::move(rules)),
      limits_(limits),
      clock_(clock),
      renderer_(DisplayProfile{}),
      openedAt_(clock.now()),
      lastHeard_(clock.now()) {
  struct stat status {};
  outIsSocket_ = fstat(descriptors_.out, &status) == 0 && S_ISSOCK(status.st_mode);
}

Session::~Session() {
  if (state_ == State::Restored) return;
  // Only a run that never got to its end comes here; its model may be gone
  // already, so the cursor stays where it is.
  if (state_ == State::Ours && transport_->inForeground()) {
    writeOut(renderer_.leave(nullptr), Output::Whole);
    transport_->handBack();
  }
  nonBlockingOutput(false);
  state_ = State::Restored;
}

// The start ---------------------------------------------------------------

void Session::startOnce() {
  if (state_ != State::Starting) return;
  // A write that cannot go on must not hold the session past its idle
  // limit: the output waits in poll, not in write.
  if (limits_.idle.count() > 0 && !outIsSocket_) {
    const int flags = fcntl(descriptors_.out, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) outFlags_ = flags;
    nonBlockingOutput(true);
  }
  settleTransport();
  probeEncoding();
  // A peer that ended its input having typed nothing is gone; what it typed
  // before the end is still taken.
  const bool typedAtStart = !earlyKeys_.empty();
  decideProfile();
  startEnd_.reset();
  if (state_ == State::HungUp || (inputEnded_ && !typedAtStart)) hangUp();
  state_ = State::Suspended;
  resume();
  askQuestions();
  if (started_) started_();
}

void Session::settleTransport() {
  startEnd_ = clock_.now() + transport_->startPatience();
  flushReplies();
  waitAtStart([&] { return transport_->settled(); });
}

void Session::waitAtStart(const std::function<bool()>& done) {
  while (state_ == State::Starting && !inputEnded_ && !done() && clock_.now() < *startEnd_) {
    awaitInput(startEnd_, earlyKeys_.size() < startReadLimit());
    endIfSignalled();
  }
}

void Session::probeEncoding() {
  if (rules_.fixed || !rules_.probeEncoding || !encodingUnsettled(transport_->terminalType())) return;
  if (state_ != State::Starting) return;
  // The frame waits for the answer, within the start's one wait: the glyphs
  // and what is typed depend on it.
  writeOut(kEncodingProbe, Output::Whole);
  startWatch_.start(clock_.now());
  startWatch_.expectPosition();
  waitAtStart([&] { return startWatch_.reportedColumn().has_value(); });
  earlyKeys_ += startWatch_.expire(TimePoint::max());
  probedEncoding_ = encodingFromColumn(startWatch_.reportedColumn());
}

void Session::decideProfile() {
  if (rules_.environment) environment_ = rules_.environment(transport_->terminalType());
  if (rules_.readTerminfo) terminfo_ = readTerminfo(environment_.term);
  DisplayProfile profile = rules_.fixed ? *rules_.fixed : chooseDisplayProfile(environment_, terminfo_);
  if (rules_.boardGlyphs) profile.glyphs = boardGlyphs(environment_);
  if (probedEncoding_) profile.glyphs = *probedEncoding_;
  renderer_ = Renderer(profile);
  // The input charset is the glyphs' own, fixed from here on.
  intake_.emplace(inputCharsetFor(profile), clock_);
  take(TransportInput{std::exchange(earlyKeys_, std::string{})});
}

void Session::askQuestions() {
  if (rules_.fixed || !rules_.mayAsk || !shouldAskColors(environment_) || state_ != State::Ours) return;
  // Sent with the first frame, before its clear, so nothing a terminal
  // prints of them stays; the frame does not wait for the answers, which a
  // later repaint takes in where they change the colours, the blink or the
  // cursor's look.
  owed_ += kColorQuestions;
  intake_->watchReplies();
  questionsOut_ = true;
}

void Session::takeAnswers() {
  if (!questionsOut_ || intake_->replies().watching()) return;
  questionsOut_ = false;
  const ColorReplies& replies = intake_->replies().colorReplies();
  const DisplayProfile before = renderer_.profile();
  renderer_.adjust(chooseColorDepth(environment_, terminfo_, replies), chooseBlink(environment_, replies),
                   chooseCursor(environment_, replies));
  if (renderer_.profile() != before) repaintWanted_ = true;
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
  startOnce();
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
  startOnce();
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

bool Session::pending(bool (*kind)(int)) const { return std::any_of(signals_.begin(), signals_.end(), kind); }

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
  nonBlockingOutput(false);
  if (state_ == State::Ours) state_ = State::Suspended;
  renderer_.invalidate();
  // An ending signal that came meanwhile ends the run instead.
  if (pending(isEndingSignal)) return;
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
  nonBlockingOutput(true);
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
  startOnce();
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
    writeOut(std::exchange(owed_, std::string{}) + renderer_.update(screen) + renderer_.leave(&screen), Output::Whole);
  }
  // Discarding what was typed but not read keeps it from reaching the shell.
  if (ours && state_ != State::Starting) transport_->handBack();
  nonBlockingOutput(false);
  state_ = State::Restored;
}

// Writing -----------------------------------------------------------------

void Session::nonBlockingOutput(bool on) {
  if (outFlags_ >= 0) fcntl(descriptors_.out, F_SETFL, on ? outFlags_ | O_NONBLOCK : outFlags_);
}

void Session::flushReplies() {
  const std::string replies = transport_->takeReplies();
  if (!replies.empty()) writeWire(replies, Output::Whole);
}

void Session::writeOut(std::string_view bytes, Output kind, std::size_t wholePrefix) {
  std::string wire;
  transport_->encode(bytes.substr(0, wholePrefix), wire);
  const std::size_t wireWhole = wire.size();
  transport_->encode(bytes.substr(std::min(wholePrefix, bytes.size())), wire);
  writeWire(wire, kind, wireWhole);
}

void Session::writeWire(std::string_view wire, Output kind, std::size_t wholePrefix) {
  std::size_t done = 0;
  std::optional<TimePoint> blockedSince;
  while (done < wire.size() && state_ != State::HungUp) {
    // A socket: never blocking, and a peer that has gone is a hang-up, not a
    // broken pipe.
    const ssize_t n = outIsSocket_ ? ::send(descriptors_.out, wire.data() + done, wire.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                                   : ::write(descriptors_.out, wire.data() + done, wire.size() - done);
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
      const bool update = kind == Output::Update && done >= wholePrefix;
      const bool giveUp = pending(isEndingSignal) || (update ? pending(isStopSignal) : !transport_->inForeground());
      if (giveUp) {
        renderer_.invalidate();
        repaintWanted_ = true;
        return;
      }
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!blockedSince) blockedSince = clock_.now();
      // A client that stopped reading is gone, as one that stopped typing.
      if (!awaitWritable(*blockedSince)) {
        state_ = State::HungUp;
      } else if (pending(isEndingSignal) ||
                 (kind == Output::Update && done >= wholePrefix && pending(isStopSignal))) {
        renderer_.invalidate();
        repaintWanted_ = true;
        return;
      }
    } else {
      state_ = State::HungUp;  // the terminal has gone
    }
  }
}

bool Session::awaitWritable(TimePoint blockedSince) {
  // During the start a peer has no longer than the start's wait to read.
  const std::optional<TimePoint> until =
      earliest({limits_.idle.count() > 0 ? std::optional(blockedSince + limits_.idle) : std::nullopt, startEnd_});
  if (until && clock_.now() >= *until) return false;
  // A signal wakes the wait as it would interrupt a blocking write.
  std::array<pollfd, 2> fds = {pollfd{descriptors_.out, POLLOUT, 0}, pollfd{watch_->fd(), POLLIN, 0}};
  poll(fds.data(), fds.size(), pollTimeoutMs(until, clock_.now()));
  if ((fds[1].revents & POLLIN) != 0) watch_->collect(signals_);
  return true;
}
