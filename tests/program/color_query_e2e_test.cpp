// The colour question at start in a real terminal: tmux answers the device
// attributes only. Its reply must not reach the keys (it would end the
// title's key prompt), and the depth comes from the terminal's name.

#include <gtest/gtest.h>

#include "support/app_pane.h"
#include "support/syscall_probe.h"

namespace {

TEST(ColorQueryEndToEnd, TheReplyNeverReachesTheKeysAndTheDepthFollowsTerm) {
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  // The terminal blinks, so that the program, its answers taken, sleeps for good.
  AppPane app(ZANK_APP_BINARY, "TERM=xterm-256color ZANK_APP_BLINK=terminal");
  ASSERT_TRUE(app.start());
  if (!canSeeSyscalls(*app.pid())) GTEST_SKIP() << "/proc/<pid>/syscall is not readable here";
  ASSERT_TRUE(e2e::TmuxPane::waitUntil([&] { return asleepInPollForever(*app.pid()); }));
  const std::string screen = app.pane().capture(true);
  EXPECT_NE(screen.find("hIt"), std::string::npos) << "the title's prompt was ended: " << screen;
  EXPECT_EQ(screen.find("MoRe aBouT ZaNK"), std::string::npos) << screen;
  EXPECT_NE(screen.find("38;5;"), std::string::npos) << "not drawn in 256 colours: " << screen;
  // The prompt still takes a key.
  app.key("Enter");
  EXPECT_TRUE(app.showing("MoRe aBouT ZaNK"));
}

}  // namespace
