/*
 * Routes one decoded event into the keyboard or back to the caller: under job control a suspend
 * leaves the keyboard untouched, otherwise it is queued as byte 0x1A.
 */
#include "console/input_event.h"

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
