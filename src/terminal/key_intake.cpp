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

int KeyIntake::heldMs() const {
  using namespace std::chrono;
  if (!decoder_.pending()) return -1;
  const auto left = decoder_.decidedAt() - clock_.now();
  if (left <= Clock::TimePoint::duration::zero()) return 0;
  // Rounded up, so a wait never ends just before the delay is over.
  return static_cast<int>(std::min<long long>(ceil<milliseconds>(left).count(), KeyDecoder::kEscDelayMs));
}

int KeyIntake::wakeMs() const {
  using namespace std::chrono;
  const int held = heldMs();
  if (!replies_.holding()) return held;
  const auto left = ceil<milliseconds>(replies_.patienceEnd() - clock_.now()).count();
  const int patience = static_cast<int>(std::max<long long>(left, 0));
  return held < 0 ? patience : std::min(held, patience);
}

std::vector<InputEvent> KeyIntake::take() {
  std::vector<InputEvent> events;
  events.swap(events_);
  return events;
}
