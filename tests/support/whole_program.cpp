#include "support/whole_program.h"

#include "navigation/program_flow.h"

RunResult runWholeProgram(FakeTerminal& terminal, const std::string& directory) {
  return runInProcess(terminal, [](Console& console, OutputFile& file) { ProgramFlow::run(console, file); },
                      directory);
}
