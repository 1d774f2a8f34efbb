#pragma once
// What a terminal's input comes to once decoded, and the one way it reaches
// the keyboard. The real terminal and the tests' fake terminal both deliver
// through deliverEvent, so they cannot differ in what a key does.

#include "console/key.h"

struct InputEvent {
  enum class Kind {
    Key,      // a key for the type-ahead queue
    Break,    // the break key (Ctrl+C, SIGINT, a telnet interrupt), never queued
    Suspend,  // Ctrl+Z: stop the program as job control does, never queued
  };
  Kind kind = Kind::Key;
  Key key;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// The break, however it came.
inline constexpr InputEvent kBreakEvent{InputEvent::Kind::Break, {}};

// What an event asks of the terminal beyond the keyboard.
enum class EventEffect { None, Suspend };

// A key into the queue, the break into its flag. A suspend is for the
// terminal to carry out where there is job control; without it (a network
// connection) Ctrl+Z is a key like any other.
EventEffect deliverEvent(const InputEvent& event, Keyboard& keyboard, bool jobControl);
