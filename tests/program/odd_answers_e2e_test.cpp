// Terminals that answer the start-up questions oddly: in the wrong form,
// twice, in part, in pieces, with more after, or late. Whatever they send,
// the title's prompt waits for a key typed, and the keys typed after do what
// they always do.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/pty_process.h"
#include "support/temp_directory.h"

namespace {

using std::chrono::milliseconds;

struct Answer {
  int afterMs;  // after the one before (the first: after the questions)
  std::string bytes;
};

const struct {
  const char* name;
  std::vector<Answer> answers;
} kOddTerminals[] = {
    {"the identity answered as the sentinel", {{0, "\x1b[?6c\x1b[?6c"}}},
    {"two sentinels apart", {{0, "\x1b[?6c"}, {300, "\x1b[?6c"}}},
    {"the identity and no sentinel", {{0, "\x1b[>0;136;0c"}}},
    {"each reply split across reads",
     {{0, "\x1bP1$r0;48"}, {45, ":2::1:2:3m\x1b\\\x1b[>41;3"}, {45, "79;0c\x1b[?64;"}, {45, "1c"}}},
    {"replies of other forms and a cut one after the answers",
     {{0, "\x1b[>41;379;0c\x1b[?6c\x1b[?1;2$y\x1bP>|noise\x1b\\\x1b[?6"}}},
    {"the answers after the patience", {{2500, "\x1b[>0;136;0c\x1b[?6c"}}},
};

PtyOptions keptOutput() {
  PtyOptions options;
  options.keepOutput = true;
  return options;
}

bool rowHas(const PtyProcess& app, int row, const std::string& text) {
  return app.screen().rowText(row).find(text) != std::string::npos;
}

const std::string kTitlePrompt = "hIt·eNTeR·oR·dIe";

// The program asked, then given the odd answers, then left for longer than
// a reply begun is waited for: a key they became has acted by then.
bool answeredOddly(PtyProcess& app, const std::vector<Answer>& answers) {
  if (!app.readUntil([&] { return app.output().find("\x1b[c") != std::string::npos; })) return false;
  for (const Answer& answer : answers) {
    app.readFor(milliseconds(answer.afterMs));
    if (!app.send(answer.bytes)) return false;
  }
  app.readFor(milliseconds(1500));
  return true;
}

TEST(OddAnswersEndToEnd, NeverEndThePromptAndTheKeysAfterThemAct) {
  TempDirectory dir("zank-answers");
  for (const auto& terminal : kOddTerminals) {
    SCOPED_TRACE(terminal.name);
    {
      // The break ends the run at once at the prompt; in a menu it would
      // wait for a key.
      PtyProcess app({ZANK_APP_BINARY}, {"TERM=xterm", "LANG=C.UTF-8"}, dir.path(), keptOutput());
      ASSERT_TRUE(app.launched());
      ASSERT_TRUE(answeredOddly(app, terminal.answers));
      ASSERT_TRUE(app.send("\x03"));
      EXPECT_EQ(app.wait(), 0) << "the break did not end the run";
      EXPECT_TRUE(rowHas(app, 20, kTitlePrompt)) << "the prompt was ended: " << app.screen().rowText(20);
    }
    {
      // Each key sent once the screen it acts on shows.
      PtyProcess app({ZANK_APP_BINARY}, {"TERM=xterm", "LANG=C.UTF-8"}, dir.path(), keptOutput());
      ASSERT_TRUE(app.launched());
      ASSERT_TRUE(answeredOddly(app, terminal.answers));
      ASSERT_TRUE(app.readUntil([&] { return rowHas(app, 20, kTitlePrompt); }));
      ASSERT_TRUE(app.send("\r"));
      EXPECT_TRUE(app.readUntil([&] { return rowHas(app, 18, "MoRe aBouT ZaNK") && !rowHas(app, 20, kTitlePrompt); }))
          << "no main menu: " << app.screen().rowText(18);
      ASSERT_TRUE(app.send("\r"));
      EXPECT_TRUE(app.readUntil([&] { return rowHas(app, 19, "catch ya later"); }))
          << "no about screen: " << app.screen().rowText(19);
      app.stop();
    }
  }
}

}  // namespace
