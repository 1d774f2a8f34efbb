// ZANK_APP_INBOX names the inbox of the served sessions and of --list alone:
// an applicant at the operator's own terminal gets the file where the
// program always wrote it, under the name the upload notice gives.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pane_walk.h"
#include "served_program.h"

namespace {

TEST(InboxVariable, ALocalRunWritesIntoTheCurrentFolderWhateverTheVariableNames) {
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  const TempDirectory inbox;
  AppPane app(net::appBinary(), "ZANK_APP_INBOX=" + e2e::shellQuote(inbox.path()));
  ASSERT_TRUE(app.start()) << app.pane().capture();
  const net::Application artist = net::applicationFor(3);
  ASSERT_EQ(artist.role, Role::Artist);
  net::applyAsArtist(app, artist);
  if (HasFatalFailure()) return;
  EXPECT_EQ(app.exitStatus(), 0);
  EXPECT_EQ(app.entries(), std::set<std::string>{"ZANK-APP.ART"});
  EXPECT_EQ(readFile(app.file("ZANK-APP.ART")), net::expectedFile(artist));
  EXPECT_TRUE(inbox.entries().empty()) << testing::PrintToString(inbox.entries());
}

}  // namespace
