// The session's start, once, before the console's first call: the
// transport's own start, then the encoding probe where the type leaves it
// open, then the profile; what is typed meanwhile is held, then decoded.
// Where the terminal is asked its colours, the first frame waits a little
// for the answers, so that it goes out in the colours they prove.
#include <algorithm>
#include <chrono>
#include <utility>

#include "session/session.h"
#include "terminal/terminal_profile.h"
#include "terminal/terminal_replies.h"

namespace {

// A local terminal answers within a few milliseconds; this also covers a
// terminal multiplexer's relay and an SSH link's round trip, which the
// session cannot see, and is short enough that a terminal that answers
// nothing still sees its title promptly.
constexpr std::chrono::milliseconds kAnswerPatience{150};
// Over a connection the answers take about the round trip the start's own
// exchanges took, added to the above; past this the title waits no longer.
constexpr std::chrono::milliseconds kLongestAnswerPatience{500};

}  // namespace

void Session::start() {
  if (state_ != State::Starting) return;
  writer_.waitInPoll();
  const TimePoint began = clock_.now();
  settleTransport();
  probeEncoding();
  // The start's exchanges, answered before their patience ran out, tell the
  // line's round trip; a pty's start has none.
  const auto exchanges = clock_.now() < *startEnd_ ? clock_.now() - began : TimePoint::duration::zero();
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
  awaitAnswers(std::min<TimePoint::duration>(kAnswerPatience + exchanges, kLongestAnswerPatience));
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
  // Sent with the take-over, before the first frame's clear, so nothing a
  // terminal prints of them stays.
  writeOut(std::exchange(owed_, std::string{}) + std::string(kColorQuestions), Output::Whole);
  intake_->watchReplies();
  questionsOut_ = true;
}

void Session::awaitAnswers(TimePoint::duration patience) {
  if (!questionsOut_) return;
  // Keys typed meanwhile are decoded and held for the first read, as many
  // as the start would hold; the rest waits in the line.
  const TimePoint end = clock_.now() + patience;
  while (state_ == State::Ours && !inputEnded_ && intake_->replies().watching() && clock_.now() < end) {
    awaitInput(end, intake_->pending() < startReadLimit());
    endIfSignalled();
  }
  // Answers later than this are taken in by the update they come before:
  // only the cells they change are drawn again.
  takeAnswers();
}

void Session::takeAnswers() {
  if (!questionsOut_ || intake_->replies().watching()) return;
  questionsOut_ = false;
  const DisplayProfile before = renderer_.profile();
  display_.takeAnswers(renderer_, intake_->replies().colorReplies());
  if (renderer_.profile() != before) repaintWanted_ = true;
}
