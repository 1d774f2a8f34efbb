// The built program in a pseudo-terminal that answers the start-up
// questions as xterm does: answered at once, the first frame waits for the
// answer and goes out in the 24-bit colours it proves; answered only once
// the title shows, the title is restyled where it shows. The screen is
// cleared once either way, and keys typed while the frame waits are taken
// in order once it shows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "support/pty_process.h"
#include "support/temp_directory.h"

namespace {

const std::string kXtermAnswers = "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;18;21;22c";
const std::string kTitlePrompt = "hIt·eNTeR·oR·dIe";
constexpr int kPromptRow = 20;

PtyOptions keptOutput() {
  PtyOptions options;
  options.keepOutput = true;
  return options;
}

bool asked(const PtyProcess& app) { return app.output().find("\x1b[c") != std::string::npos; }

int clearsIn(const std::string& output) {
  int clears = 0;
  for (auto at = output.find("\x1b[2J"); at != std::string::npos; at = output.find("\x1b[2J", at + 1)) ++clears;
  return clears;
}

bool isSixteenColour(long n) {
  return (n >= 30 && n <= 37) || (n >= 40 && n <= 47) || (n >= 90 && n <= 97) || (n >= 100 && n <= 107);
}

// Whether any SGR in `output` sets one of the 16 colours (30-37, 40-47,
// 90-97, 100-107), the numbers of a 256- or 24-bit colour skipped.
bool setsSixteenColours(std::string_view output) {
  for (auto at = output.find("\x1b["); at != std::string_view::npos; at = output.find("\x1b[", at + 2)) {
    const auto end = output.find_first_not_of("0123456789;:", at + 2);
    if (end == std::string_view::npos || output[end] != 'm') continue;
    std::string_view params = output.substr(at + 2, end - at - 2);
    int skip = 0;
    bool extended = false;
    while (!params.empty()) {
      const auto semicolon = params.find(';');
      const std::string_view param = params.substr(0, semicolon);
      params = semicolon == std::string_view::npos ? std::string_view{} : params.substr(semicolon + 1);
      // A colon's sub-parameters are one colour, whole.
      const long n = param.find(':') == std::string_view::npos ? std::strtol(std::string(param).c_str(), nullptr, 10)
                                                               : -1;
      if (skip > 0) {
        --skip;
      } else if (extended) {
        extended = false;
        skip = n == 2 ? 3 : n == 5 ? 1 : 0;
      } else if (n == 38 || n == 48) {
        extended = true;
      } else if (isSixteenColour(n)) {
        return true;
      }
    }
  }
  return false;
}

// Every glyph on the screen shown in a 24-bit colour.
bool allGlyphsInRgb(const VtScreen& vt) {
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const VtCell& cell = vt.shown(row, col);
      if (cell.glyph != U' ' && cell.fg.kind != VtColor::Kind::Rgb) return false;
    }
  }
  return true;
}

bool titleShown(const PtyProcess& app) {
  return app.screen().rowText(kPromptRow).find(kTitlePrompt) != std::string::npos;
}

TEST(AnsweredFirstFrameEndToEnd, TheFirstFrameIsInTheAnswersColoursWhenItCameInTimeAndTheScreenIsClearedOnce) {
  const struct {
    const char* name;
    bool answerOnceTheTitleShows;
  } cases[] = {
      {"answered as the questions come", false},
      {"answered only once the title shows", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir("zank-first-frame");
    PtyProcess app({ZANK_APP_BINARY}, {"TERM=xterm", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"}, dir.path(), keptOutput());
    ASSERT_TRUE(app.launched());
    ASSERT_TRUE(app.readUntil([&] { return asked(app); })) << "not asked";
    if (c.answerOnceTheTitleShows) {
      ASSERT_TRUE(app.readUntil([&] { return titleShown(app); }));
    }
    ASSERT_TRUE(app.send(kXtermAnswers));
    EXPECT_TRUE(app.readUntil([&] { return titleShown(app) && allGlyphsInRgb(app.screen()); }))
        << "the title not in 24-bit colour: " << app.screen().rowText(kPromptRow);
    // Only a frame drawn before the answer came uses the 16 colours TERM says.
    EXPECT_EQ(setsSixteenColours(app.output()), c.answerOnceTheTitleShows);
    EXPECT_EQ(clearsIn(app.output()), 1);
    ASSERT_TRUE(app.send("\x03"));  // the break key ends the run
    EXPECT_EQ(app.wait(), 0);
  }
}

// Typed while the first frame waits for answers that never come: the
// Enters end the title's wait, pick the main menu's first item and leave
// the group's message, in that order.
TEST(AnsweredFirstFrameEndToEnd, KeysTypedWhileTheFirstFrameWaitsAreTakenInOrderOnceItShows) {
  TempDirectory dir("zank-first-frame");
  PtyProcess app({ZANK_APP_BINARY}, {"TERM=xterm", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"}, dir.path(), keptOutput());
  ASSERT_TRUE(app.launched());
  ASSERT_TRUE(app.readUntil([&] { return asked(app); })) << "not asked";
  ASSERT_TRUE(app.send("\r\r\r"));
  bool shown = false;
  EXPECT_TRUE(app.readUntil([&] {
    for (int row = 1; row <= kRows && !shown; ++row) {
      shown = app.screen().rowText(row).find("finally got our") != std::string::npos;
    }
    return shown;
  }));
  app.stop();
}

}  // namespace
