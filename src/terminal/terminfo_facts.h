#pragma once
// What a terminal's terminfo entry says about colour and clearing: the part
// of the entry the display profile is decided on. Read by the session layer.

struct TerminfoFacts {
  int colors = -1;              // "colors"; -1 when the entry has none
  bool backColorErase = false;  // "bce": a clear fills with the set background
  friend bool operator==(const TerminfoFacts&, const TerminfoFacts&) = default;
};
