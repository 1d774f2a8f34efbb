// The program on the terminal it was started in: takes no arguments, reads
// the environment only to learn what the terminal renders.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "console/console.h"
#include "console/output_file.h"
#include "console/run.h"
#include "console/unix_terminal.h"
#include "navigation/program_flow.h"

int main() {
  std::string error;
  auto terminal = openProcessTerminal(error);
  if (!terminal) {
    std::fprintf(stderr, "zank-app: %s\n", error.c_str());
    return 1;
  }
  Console console(*terminal);
  OutputFile file;
  try {
    return runToEnd(console, file, [&] { ProgramFlow::run(console, file); });
  } catch (const std::exception& fault) {
    // A fault of the program itself, after runToEnd has cleaned up: the
    // shell is told why.
    std::fprintf(stderr, "\nzank-app: %s\n", fault.what());
    return kFailureExitStatus;
  }
}
