/*
 * Runs ProgramFlow through runInProcess on the given terminal, handing the output file to the
 * optional watcher first, and returns the result.
 */
#include "support/whole_program.h"

#include "navigation/program_flow.h"

RunResult runWholeProgram(FakeTerminal& terminal, const std::string& directory,
                          const std::function<void(const OutputFile&)>& watch) {
  return runInProcess(
      terminal,
      [&](Console& console, OutputFile& file) {
        if (watch) watch(file);
        ProgramFlow::run(console, file);
      },
      directory);
}
