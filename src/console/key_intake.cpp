/*
 * Feeds bytes and the passing of time to one decoder, gathering its events until they are taken.
 */
#include "console/key_intake.h"

#include <algorithm>

void KeyIntake::received(std::string_view bytes) { decoder_.feed(bytes, clock_.now(), events_); }

void KeyIntake::settle() { decoder_.advance(clock_.now(), events_); }

// Gives -1 with nothing pending and 0 once the delay is over; 2.1 ms left rounds up to 3 before
// the cap.
int KeyIntake::heldMs() const {
  using namespace std::chrono;
  if (!decoder_.pending()) return -1;
  const auto left = decoder_.decidedAt() - clock_.now();
  if (left <= Clock::TimePoint::duration::zero()) return 0;
  // Rounded up, so a wait never ends just before the delay is over.
  return static_cast<int>(std::min<long long>(ceil<milliseconds>(left).count(), KeyDecoder::kEscDelayMs));
}

std::vector<InputEvent> KeyIntake::take() {
  std::vector<InputEvent> events;
  events.swap(events_);
  return events;
}
