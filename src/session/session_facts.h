#pragma once
// What a session's start settled, as its report tells it: given to whoever
// watches the start, who needs no hold on the session for it.

#include <optional>
#include <string>

#include "session/transport.h"
#include "terminal/display_profile.h"

struct SessionFacts {
  DisplayProfile profile;               // the glyphs and colours chosen
  std::string terminalType;             // as the peer told it; empty when it told none
  std::optional<WindowSize> windowSize;  // when the peer told one
};
