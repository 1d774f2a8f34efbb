#pragma once
// How a session's display is chosen once the transport's start has settled:
// the rules a way in sets, and what they decide from the terminal type the
// transport learnt, the encoding probe and the terminal's answers.

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "terminal/renderer.h"
#include "terminal/terminal_profile.h"

struct DisplayRules {
  // The terminal's environment, from the type the transport learnt (empty
  // when it learnt none).
  std::function<TerminalEnvironment(std::string_view terminalType)> environment;
  // The terminfo entry of TERM here describes the terminal.
  bool readTerminfo = false;
  // The terminal may be asked whether it shows 24-bit colour.
  bool mayAsk = false;
  // Ask where one "£" leaves the cursor, where the terminal type leaves the
  // encoding open.
  bool probeEncoding = false;
  // A profile given beforehand, in place of one chosen.
  std::optional<DisplayProfile> fixed;
  // The glyphs go out as a board reads a door's output: code page 437
  // unless the environment plainly says UTF-8.
  bool boardGlyphs = false;
};

class DisplayChoice {
 public:
  explicit DisplayChoice(DisplayRules rules) : rules_(std::move(rules)) {}

  // Whether the terminal is asked its encoding before the profile is decided.
  bool probesEncoding(std::string_view terminalType) const;
  // The profile, with the glyphs the probe found where it was made.
  DisplayProfile decide(std::string_view terminalType, std::optional<GlyphEncoding> probed);
  // Whether the colour and identity questions go with the first frame.
  bool asksColors() const;
  // Once they are answered: the colour depth, the blink and the cursor's
  // look the answers prove.
  void takeAnswers(Renderer& renderer, const ColorReplies& replies) const;

 private:
  DisplayRules rules_;
  TerminalEnvironment environment_;  // from decide() on
  TerminfoFacts terminfo_;
};
