#include "terminal/key_intake.h"

#include <algorithm>

void KeyIntake::received(std::string_view bytes) {
  const Clock::TimePoint now = clock_.now();
  decoder_.feed(replies_.filter(bytes, now), now, events_);
}

void KeyIntake::settle() {
  const Clock::TimePoint now = clock_.now();
  // A reply that never finished was typed after all.
  const std::string late = replies_.expire(now);
  if (!late.empty()) decoder_.feed(late, now, events_);
  decoder_.advance(now, events_);
}

std::optional<Clock::TimePoint> KeyIntake::heldUntil() const {
  if (!decoder_.pending()) return std::nullopt;
  return decoder_.decidedAt();
}

std::optional<Clock::TimePoint> KeyIntake::wakeAt() const {
  const auto held = heldUntil();
  if (!replies_.holding()) return held;
  return held ? std::min(*held, replies_.patienceEnd()) : replies_.patienceEnd();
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
      if (jobControl) return EventEffect::Suspend;
      keyboard.queue.push_back(Key::character(0x1A));
      break;
  }
  return EventEffect::None;
}
