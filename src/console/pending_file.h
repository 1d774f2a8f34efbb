#pragma once
// One output file on its way to its name, from its creation to the commit.
// Dropped before the commit, or after a failing one, it leaves nothing of
// itself behind, and any earlier file as it was. Its failures are raised at
// the caller's place and told in the system's words to the `trouble` it is
// given.

#include <string>
#include <string_view>

#include "console/run_end.h"

class PendingFile {
 public:
  virtual ~PendingFile() = default;
  virtual void write(std::string_view text, const SourcePlace& place) = 0;
  // Flushes to disk, closes, and gives the finished file its name: its path.
  virtual std::string commit(const SourcePlace& place) = 0;
};
