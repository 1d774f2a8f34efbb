#pragma once
// What the terminal's terminfo entry says about colour and clearing, read
// through the system's terminfo library.

#include <string>

struct TerminfoFacts {
  int colors = -1;              // "colors"; -1 when the entry has none
  bool backColorErase = false;  // "bce": a clear fills with the set background
  friend bool operator==(const TerminfoFacts&, const TerminfoFacts&) = default;
};

// The entry of `term`; nothing known when it has none.
TerminfoFacts readTerminfo(const std::string& term);
