#pragma once
// What the terminal's terminfo entry says about colour and clearing, read
// through the system's terminfo library.

#include <string>

#include "terminal/terminfo_facts.h"

// The entry of `term`; nothing known when it has none.
TerminfoFacts readTerminfo(const std::string& term);
