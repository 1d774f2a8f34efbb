/*
 * Turns a way in's rules and the terminal's answers into a display. decide() stores the
 * environment and terminfo that asksColors() and takeAnswers() read, so it must run before them.
 */
#include "session/display_choice.h"

#include "session/terminfo.h"

bool DisplayChoice::probesEncoding(std::string_view terminalType) const {
  return !rules_.fixed && rules_.probeEncoding && encodingUnsettled(terminalType);
}

DisplayProfile DisplayChoice::decide(std::string_view terminalType, std::optional<GlyphEncoding> probed) {
  if (rules_.environment) environment_ = rules_.environment(terminalType);
  if (rules_.readTerminfo) terminfo_ = readTerminfo(environment_.term);
  DisplayProfile profile = rules_.fixed ? *rules_.fixed : chooseDisplayProfile(environment_, terminfo_);
  if (rules_.boardGlyphs) profile.glyphs = boardGlyphs(environment_);
  // Comes last, so what the probe found overrides the glyphs of the profile and of the board rule
  // alike.
  if (probed) profile.glyphs = *probed;
  return profile;
}

bool DisplayChoice::asksColors() const { return !rules_.fixed && rules_.mayAsk && shouldAskColors(environment_); }

void DisplayChoice::takeAnswers(Renderer& renderer, const ColorReplies& replies) const {
  renderer.adjust(chooseColorDepth(environment_, terminfo_, replies), chooseBlink(environment_, replies),
                  chooseCursor(environment_, replies));
}
