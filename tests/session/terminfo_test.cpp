/*
 * Compares the color count and background-erase flag read for known terminals, and expects default
 * facts when the lookup finds no entry.
 */
#include "session/terminfo.h"

#include <gtest/gtest.h>

namespace {

TEST(Terminfo, TerminfoIsReadThroughTheSystemsLibrary) {
  // Entries every terminfo installation has.
  const TerminfoFacts xterm = readTerminfo("xterm-256color");
  EXPECT_EQ(xterm.colors, 256);
  EXPECT_TRUE(xterm.backColorErase);
  const TerminfoFacts vt100 = readTerminfo("vt100");
  // The vt100 entry has no color count, which reads as -1, not 0.
  EXPECT_EQ(vt100.colors, -1);
  EXPECT_FALSE(vt100.backColorErase);
  EXPECT_EQ(readTerminfo("no-such-terminal-here"), TerminfoFacts{});
  EXPECT_EQ(readTerminfo(""), TerminfoFacts{});
}

}  // namespace
