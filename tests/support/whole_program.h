#pragma once
// The whole program (ProgramFlow::run) in-process on the fake terminal.

#include <functional>
#include <string>

#include "support/fake_terminal.h"

class OutputFile;

// Writes its file into `directory`. `watch`, where given, is shown the run's
// output file before the run begins.
RunResult runWholeProgram(FakeTerminal& terminal, const std::string& directory = ".",
                          const std::function<void(const OutputFile&)>& watch = {});
