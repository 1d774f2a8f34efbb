// The session's start, once, before the console's first call: the
// transport's own start, then the encoding probe where the type leaves it
// open, then the profile; what is typed meanwhile is held, then decoded.
#include <utility>

#include "session/session.h"
#include "terminal/terminal_profile.h"
#include "terminal/terminal_replies.h"

void Session::start() {
  if (state_ != State::Starting) return;
  writer_.waitInPoll();
  settleTransport();
  probeEncoding();
  // What the start's watch still holds (a lone Esc) was typed.
  earlyKeys_ += startWatch_.expire(TimePoint::max());
  // A peer that ended its input having typed nothing is gone; what it typed
  // before the end is still taken.
  const bool typedAtStart = !earlyKeys_.empty();
  decideProfile();
  startEnd_.reset();
  writer_.giveUpAt(std::nullopt);
  if (state_ == State::HungUp || (inputEnded_ && !typedAtStart)) hangUp();
  state_ = State::Suspended;
  resume();
  askQuestions();
  if (started_) started_(facts());
}

void Session::settleTransport() {
  startEnd_ = clock_.now() + transport_->startPatience();
  // During the start a peer has no longer than the start's wait to read.
  writer_.giveUpAt(startEnd_);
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
  if (!display_.probesEncoding(transport_->terminalType()) || state_ != State::Starting) return;
  // The frame waits for the answer, within the start's one wait: the glyphs
  // and what is typed depend on it.
  writeOut(kEncodingProbe, Output::Whole);
  startWatch_.start(clock_.now());
  startWatch_.expectPosition();
  waitAtStart([&] { return startWatch_.reportedColumn().has_value(); });
  probedEncoding_ = encodingFromColumn(startWatch_.reportedColumn());
}

void Session::decideProfile() {
  const DisplayProfile profile = display_.decide(transport_->terminalType(), probedEncoding_);
  renderer_ = Renderer(profile);
  // The input charset is the glyphs' own, fixed from here on.
  intake_.emplace(inputCharsetFor(profile), clock_);
  take(TransportInput{std::exchange(earlyKeys_, std::string{})});
}

void Session::askQuestions() {
  if (!display_.asksColors() || state_ != State::Ours) return;
  // Sent with the first frame, before its clear, so nothing a terminal
  // prints of them stays; the frame does not wait for the answers, which the
  // next update takes in where they change the colours, the blink or the
  // cursor's look: only the cells they change are drawn again.
  owed_ += kColorQuestions;
  intake_->watchReplies();
  questionsOut_ = true;
}

void Session::takeAnswers() {
  if (!questionsOut_ || intake_->replies().watching()) return;
  questionsOut_ = false;
  const DisplayProfile before = renderer_.profile();
  display_.takeAnswers(renderer_, intake_->replies().colorReplies());
  if (renderer_.profile() != before) repaintWanted_ = true;
}
