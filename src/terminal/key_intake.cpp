/*
 * Read bytes pass through the reply filter first, and what it lets through goes to the decoder,
 * which appends events until take() empties them. Both stages may hold bytes back, so settle()
 * must run again by the time wakeAt() gives, or a lone Esc stays undecided.
 */
#include "terminal/key_intake.h"

#include <algorithm>

namespace {

// An empty time means no deadline, so the other one wins; two empty ones give none.
std::optional<Clock::TimePoint> sooner(std::optional<Clock::TimePoint> a, std::optional<Clock::TimePoint> b) {
  if (!a || !b) return a ? a : b;
  return std::min(*a, *b);
}

}  // namespace

void KeyIntake::received(std::string_view bytes) {
  // What is due is decided first: a later read never joins it.
  settle();
  const Clock::TimePoint now = clock_.now();
  // An Esc held as a possible reply and typed after all waits the decoder's
  // delay from its own arrival.
  const Clock::TimePoint since = replies_.holdsPossibleKey() ? replies_.heldSince() : now;
  decoder_.feed(replies_.filter(bytes, now), since, events_);
}

void KeyIntake::settle() {
  const Clock::TimePoint now = clock_.now();
  // Read before expire() gives the held bytes up, so they keep their arrival time: an Esc held
  // since 0 ms and released at 50 is past the 40 ms delay, and advance() below decides it in this
  // same call.
  const Clock::TimePoint since = replies_.heldSince();
  const std::string typed = replies_.expire(now);
  if (!typed.empty()) decoder_.feed(typed, since, events_);
  decoder_.advance(now, events_);
}

std::optional<Clock::TimePoint> KeyIntake::heldUntil() const {
  return sooner(decoder_.pending() ? std::optional(decoder_.decidedAt()) : std::nullopt,
                replies_.holdsPossibleKey() ? std::optional(replies_.decidedAt()) : std::nullopt);
}

std::optional<Clock::TimePoint> KeyIntake::wakeAt() const {
  return sooner(heldUntil(), replies_.holding() ? std::optional(replies_.decidedAt()) : std::nullopt);
}

std::vector<InputEvent> KeyIntake::take() {
  std::vector<InputEvent> events;
  events.swap(events_);
  return events;
}

EventEffect deliverEvent(const InputEvent& event, Keyboard& keyboard, bool jobControl) {
  switch (event.kind) {
    case InputEvent::Kind::Key:
      keyboard.queue.push_back(event.key);
      break;
    case InputEvent::Kind::Break:
      keyboard.breakRequested = true;
      break;
    case InputEvent::Kind::Suspend:
      // The keyboard is left untouched here; the caller has to act on the result.
      if (jobControl) return EventEffect::Suspend;
      keyboard.queue.push_back(Key::character(0x1A));
      break;
  }
  return EventEffect::None;
}
