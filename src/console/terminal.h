#pragma once
// The platform under the console: a display that shows the cell model and a
// keyboard that fills the type-ahead queue. The real terminal and the tests'
// fake terminal implement it.

#include "console/key.h"
#include "console/screen.h"

enum class Wait {
  None,           // take what has arrived, return at once
  ForKey,         // sleep until a key is queued; a break alone does not wake
  ForKeyOrBreak,  // sleep until a key is queued or a break is requested
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Brings the terminal into the run, before the console's first call: a
  // session's start phases. May end the run, as readInput does.
  virtual void start() {}

  // Brings the display up to date with the model: cells, cursor, visibility.
  // May end the run, as readInput does, when a signal asks to stop.
  virtual void present(const Screen& screen) = 0;

  // Moves the keys that have arrived into keyboard.queue and raises
  // keyboard.breakRequested for a break, sleeping as `wait` says. May end the
  // run (endRunWithStatus) when the terminal hangs up or a signal asks to stop.
  virtual void readInput(Keyboard& keyboard, Wait wait) = 0;

  // A cheap look, between reads, for a break delivered out of band.
  virtual void checkBreak(Keyboard& keyboard) = 0;

  // The last update at the end of the run, then the terminal as it was at
  // start, with the cursor where the console left it.
  virtual void restore(const Screen& screen) = 0;
};
