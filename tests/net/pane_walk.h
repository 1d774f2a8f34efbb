#pragma once
// A whole artist's application in a tmux pane, as a user types it, for the
// end-to-end runs through real network clients; and the check of what it
// leaves in its directory.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/app_pane.h"
#include "support/application_script.h"
#include "support/role_run.h"

namespace net {

// From the title to the last key of the upload notice. The first
// `prefilled` answers stand in the form already (a door's handle and real
// name): they are seen there and kept with Enter.
inline void fillInAsArtist(AppPane& app, const Application& artist, std::size_t prefilled = 0) {
  ASSERT_TRUE(app.toRoleMenu()) << app.pane().capture();
  for (const char* role : {"DiSTRo", "CouRiER", "aRTiST"}) {
    app.key("Down");
    ASSERT_TRUE(app.highlighted(role, "31")) << role;
  }
  app.key("Enter");
  ASSERT_TRUE(app.showing("HaNDLe")) << app.pane().capture();
  for (std::size_t i = 0; i < artist.answers.size(); ++i) {
    const std::string& answer = artist.answers[i];
    if (i >= prefilled) app.type(answer);
    ASSERT_TRUE(app.showing(answer)) << app.pane().capture();
    app.key("Enter");
  }
  ASSERT_TRUE(app.showing("hIt·eNTeR·oR·dIe")) << app.pane().capture();
  app.key("Enter");
  ASSERT_TRUE(app.showing("now upload ZaNK-aPP.aRT")) << app.pane().capture();
  app.key("Enter");
}

// The whole application, and the program's end.
inline void applyAsArtist(AppPane& app, const Application& artist) {
  fillInAsArtist(app, artist);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(app.waitEnded());
}

// One file in the inbox `files`, named as an inbox names it, holding exactly
// the artist's answers.
inline void expectOneArtistFile(const TempDirectory& files, const Application& artist) {
  const std::vector<std::string> names = files.entries();
  ASSERT_EQ(names.size(), 1u) << testing::PrintToString(names);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("[0-9]{8}T[0-9]{6}Z-[A-Z0-9]{6}-ZANK-APP\\.ART"))) << names[0];
  EXPECT_EQ(readFile(files.file(names[0])), expectedFile(artist));
}

}  // namespace net
