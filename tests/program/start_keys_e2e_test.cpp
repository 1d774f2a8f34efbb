// A key typed at start-up ends the title's wait at once: typed before the
// program's first output, while its questions to the terminal are out (a
// lone Esc too, at its delay), or in the same read as the terminal's answer.
// Enters typed while the shell still starts the program are Enters as those
// typed later.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/pty_process.h"
#include "support/temp_directory.h"

namespace {

PtyOptions keptOutput() {
  PtyOptions options;
  options.keepOutput = true;
  return options;
}

bool mainMenuShown(const PtyProcess& app) { return app.output().find("MoRe aBouT ZaNK") != std::string::npos; }

bool onScreen(const PtyProcess& app, const std::string& text) {
  for (int row = 1; row <= kRows; ++row) {
    if (app.screen().rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string screenText(const PtyProcess& app) {
  std::string text;
  for (int row = 1; row <= kRows; ++row) text += app.screen().rowText(row) + "\n";
  return text;
}

TEST(StartKeys, AKeyTypedBeforeAnythingIsShownEndsTheTitlesWaitOnATerminalThatNeverAnswers) {
  TempDirectory dir("zank-start");
  PtyProcess app({ZANK_APP_BINARY}, {"TERM=xterm", "LANG=C.UTF-8"}, dir.path(), keptOutput());
  ASSERT_TRUE(app.launched());
  ASSERT_TRUE(app.send("p"));
  EXPECT_TRUE(app.readUntil([&] { return mainMenuShown(app); })) << "the title still waits";
  app.stop();
}

TEST(StartKeys, ALoneEscWhileTheQuestionsAreOutActsWithoutWaitingForAnswers) {
  TempDirectory dir("zank-start");
  PtyProcess app({ZANK_APP_BINARY}, {"TERM=xterm", "LANG=C.UTF-8"}, dir.path(), keptOutput());
  ASSERT_TRUE(app.launched());
  ASSERT_TRUE(app.readUntil([&] { return app.output().find("\x1b[c") != std::string::npos; })) << "not asked";
  ASSERT_TRUE(app.send("\x1b"));
  // The answers' patience is two seconds: the Esc does not wait for it.
  EXPECT_TRUE(app.readUntil([&] { return mainMenuShown(app); }, std::chrono::milliseconds(1000)))
      << "the Esc was held back";
  app.stop();
}

TEST(StartKeys, AKeyInTheSameReadAsTheAnswerIsAKeyWaiting) {
  TempDirectory dir("zank-start");
  PtyProcess app({ZANK_APP_BINARY}, {"TERM=xterm", "LANG=C.UTF-8"}, dir.path(), keptOutput());
  ASSERT_TRUE(app.launched());
  ASSERT_TRUE(app.readUntil([&] { return app.output().find("\x1b[c") != std::string::npos; })) << "not asked";
  // As xterm delivers it when the key follows the Enter that started it.
  ASSERT_TRUE(app.send("\x1b[>41;379;0c\x1b[?1;2cx"));
  EXPECT_TRUE(app.readUntil([&] { return mainMenuShown(app); })) << "the key was held back";
  EXPECT_EQ(app.output().find("41;379"), std::string::npos) << "the answer was echoed";
  app.stop();
}

// Three Enters: the title's wait, the main menu's first item, the group's
// message. Typed during the shell's sleep, they pass the terminal's cooked
// mode, whose ICRNL makes each a line feed before the program runs.
TEST(StartKeys, EntersTypedWhileTheShellStillStartsTheProgramAreEntersAsTypedLater) {
  const std::string command = std::string("sleep 0.4; exec ") + ZANK_APP_BINARY;
  for (const bool beforeItRuns : {true, false}) {
    SCOPED_TRACE(beforeItRuns ? "typed during the sleep" : "typed once the title shows");
    TempDirectory dir("zank-start");
    PtyProcess app({"/bin/sh", "-c", command}, {"TERM=xterm", "LANG=C.UTF-8"}, dir.path(), keptOutput());
    ASSERT_TRUE(app.launched());
    if (!beforeItRuns) {
      ASSERT_TRUE(app.readUntil([&] { return onScreen(app, "hIt·eNTeR·oR·dIe"); })) << screenText(app);
    }
    ASSERT_TRUE(app.send("\r\r\r"));
    EXPECT_TRUE(app.readUntil([&] { return onScreen(app, "finally got our"); })) << screenText(app);
    app.stop();
  }
}

}  // namespace
