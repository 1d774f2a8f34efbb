#pragma once
// The program's own model of a scripted run: the whole program in-process,
// one key each time it waits, and the screen it waits with. These are the
// frames the user sees; the pseudo-terminal run must show each of them
// before its next key is sent.

#include <string>
#include <vector>

#include "console/key.h"
#include "console/screen.h"

// A key as the program takes it and as a terminal sends it.
struct Step {
  Key key;
  std::string bytes;
};

namespace steps {
Step enter();
Step esc();
Step right();
Step down();
Step backspace();
Step typed(char c);
std::vector<Step> typed(const std::string& text);
}  // namespace steps

struct Reference {
  std::vector<Screen> frames;  // frames[i]: the screen while waiting for steps[i]
  Screen last;                 // the screen left at the end
  int exitStatus = -1;         // -1: the run waited for more keys than the script has
};

// Runs the script in-process, the application file written into `directory`.
Reference referenceRun(const std::vector<Step>& script, const std::string& directory);

// The bytes of the glyphs of the cells that differ between two frames: the
// least any terminal output could carry to show the change. `visibly`
// counts only what looks different (a blank's foreground does not show).
std::size_t changedGlyphBytes(const Screen& before, const Screen& after, bool visibly = false);

// The same cells and the same cursor as the user sees it.
bool sameFrame(const Screen& a, const Screen& b);
