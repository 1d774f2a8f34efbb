#pragma once
// The whole program (ProgramFlow::run) in-process on the fake terminal.

#include <string>

#include "support/fake_terminal.h"

// Writes its file into `directory`.
RunResult runWholeProgram(FakeTerminal& terminal, const std::string& directory = ".");
