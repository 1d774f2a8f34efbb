// The built program in a pseudo-terminal that answers the start-up
// questions as the measured terminals do (or is never asked, as GNU screen):
// who blinks the title prompt's dots, and in which colours they go out,
// the title never cleared again for them.

#include <gtest/gtest.h>

#include <string>

#include "support/pty_process.h"
#include "support/temp_directory.h"

namespace {

// The title's key prompt: its first light-green blinking dot (CP437 0xFA).
constexpr int kDotRow = 20, kDotCol = 36;
constexpr std::uint8_t kDot = 0xFA;
constexpr std::uint8_t kLightGreen = 10;

struct Terminal {
  const char* name;
  const char* term;
  std::string answers;  // none: it is not asked
  VtColor::Kind colors;
  const char* lightGrey;  // how the PC's light grey goes out
  bool programBlinks;
};

const Terminal kTerminals[] = {
    {"xterm", "xterm", "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;18;21;22c",
     VtColor::Kind::Rgb, "38;2;170;170;170", true},
    {"PuTTY", "xterm", "\x1b[>0;136;0c\x1b[?6c", VtColor::Kind::Rgb, "38;2;170;170;170", true},
    {"GNU screen", "screen-256color", "", VtColor::Kind::Indexed, "38;5;248", true},
    // Blinks faithfully: the one that is left SGR 5.
    {"VTE", "xterm-256color", "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[>65;7006;1c\x1b[?65;1;9c", VtColor::Kind::Rgb,
     "38;2;170;170;170", false},
};

int clearsIn(const std::string& output) {
  int clears = 0;
  for (auto at = output.find("\x1b[2J"); at != std::string::npos; at = output.find("\x1b[2J", at + 1)) ++clears;
  return clears;
}

bool dotShown(const VtScreen& vt) {
  const Cell& cell = vt.at(kDotRow, kDotCol);
  return cell.glyph == kDot && (cell.attr & 0x0F) == kLightGreen;
}

TEST(TerminalAnswersEndToEnd, EachTerminalGetsTheBlinkAndTheColoursItsRowSays) {
  for (const Terminal& terminal : kTerminals) {
    SCOPED_TRACE(terminal.name);
    TempDirectory dir("zank-answers");
    PtyOptions options;
    options.keepOutput = true;
    PtyProcess app({ZANK_APP_BINARY}, {std::string("TERM=") + terminal.term, "LANG=C.UTF-8", "PATH=/usr/bin:/bin"},
                   dir.path(), options);
    ASSERT_TRUE(app.launched());
    if (!terminal.answers.empty()) {
      ASSERT_TRUE(app.readUntil([&] { return app.output().find("\x1b[c") != std::string::npos; })) << "not asked";
      ASSERT_TRUE(app.send(terminal.answers));
    }
    // Drawn, after the answers, in the colours they prove.
    const bool drawn = app.readUntil([&] {
      return dotShown(app.screen()) && app.screen().shown(kDotRow, kDotCol).fg.kind == terminal.colors;
    });
    EXPECT_TRUE(drawn) << app.screen().rowText(kDotRow);
    if (!drawn) continue;
    EXPECT_NE(app.output().find(terminal.lightGrey), std::string::npos);
    // The answers restyle the title where it shows: it is cleared only once.
    EXPECT_EQ(clearsIn(app.output()), 1);
    EXPECT_EQ(app.screen().shown(kDotRow, kDotCol).blink, !terminal.programBlinks);
    if (terminal.programBlinks) {
      // Hidden and shown again by the program, never with SGR 5.
      EXPECT_TRUE(app.readUntil([&] { return app.screen().at(kDotRow, kDotCol).glyph == ' '; }));
      EXPECT_TRUE(app.readUntil([&] { return dotShown(app.screen()); }));
      EXPECT_FALSE(app.screen().sawBlink());
    }
    app.send("\x03");  // the break key ends the run
    EXPECT_NE(app.wait(), -1);
  }
}

}  // namespace
