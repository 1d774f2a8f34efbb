#pragma once
// What a terminal's input comes to once decoded (the key intake delivers it
// to the keyboard).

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
