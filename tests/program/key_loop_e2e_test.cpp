// The menus' key loops in the real program in tmux, with an Esc arriving in
// the same read as the key before it: the Esc is a key waiting at once, so
// the next steps swallow it and the role menu stays.

#include <gtest/gtest.h>

#include "support/app_pane.h"
#include "support/syscall_probe.h"

namespace {

// Once the program sleeps with nothing held back, every key has been acted on.
bool settled(const AppPane& app) {
  return e2e::TmuxPane::waitUntil([&] { return asleepInPollForever(*app.pid()); });
}

TEST(KeyLoopEndToEnd, AnEscInTheSameReadAsTheKeyBeforeItIsSwallowed) {
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char* name;
    bool fromRoleMenu;  // else from the main menu's second item
    std::vector<std::string> keys;  // one send-keys: one write to the terminal
    const char* selected;
  } cases[] = {
      {"Enter and Esc on the main menu", false, {"Enter", "Escape"}, "MoDDeR"},
      {"Down and Esc in the idle role menu", true, {"Down", "Escape"}, "DiSTRo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppPane app(ZANK_APP_BINARY);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.toMainMenu());
    app.key("Right");
    ASSERT_TRUE(app.highlighted("STaRT THe aPPLiCaTioN", "92"));
    if (c.fromRoleMenu) {
      app.key("Enter");
      ASSERT_TRUE(app.highlighted("MoDDeR", "31"));
    }
    if (!canSeeSyscalls(*app.pid())) GTEST_SKIP() << "/proc/<pid>/syscall is not readable here";
    ASSERT_TRUE(settled(app));
    app.pane().keys(c.keys);
    ASSERT_TRUE(app.highlighted(c.selected, "31"));
    ASSERT_TRUE(settled(app));
    // Settled: the screen is final, a short look is enough.
    const auto look = std::chrono::seconds(2);
    EXPECT_TRUE(app.showing("PiCK·oNe·BiTZ", look)) << app.pane().capture();
    EXPECT_TRUE(app.highlighted(c.selected, "31", look)) << app.pane().capture();
  }
}

}  // namespace
