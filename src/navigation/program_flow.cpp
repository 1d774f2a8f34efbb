#include "navigation/program_flow.h"

namespace ProgramFlow {

// Placeholder until the screens land: an empty run.
void run(Console& console, OutputFile&) {
  console.clear();
  endRun();
}

}  // namespace ProgramFlow
