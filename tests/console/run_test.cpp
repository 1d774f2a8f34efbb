/*
 * Runs short console bodies through runInProcess on a FakeTerminal and checks what they leave
 * behind: exit status, final screen, failure line and a restored terminal. Run failures,
 * std::bad_alloc and the endRun calls come back as a RunResult, while a std::logic_error passes
 * through to the caller. A separate test walks the source tree and checks the numbers that failure
 * locations are built from.
 */
#include "console/run.h"

#include <gtest/gtest.h>

#include <new>

#include "support/fake_terminal.h"

namespace {

RunResult runBody(FakeTerminal& terminal, const std::function<void(Console&)>& body) {
  return runInProcess(terminal, [&](Console& c, OutputFile&) { body(c); });
}

TEST(FailureLine, StandsBelowTheCursorInLightGrey) {
  FakeTerminal terminal;
  const RunResult r = runBody(terminal, [](Console& c) {
    c.setColor(14, 4);
    c.moveTo(8, 40);
    // Row 30 lies outside 1 to 25, so this move fails with 5 and the cursor stays on row 8. That
    // is why the failure line is expected on row 9.
    c.moveTo(30, 1);
  });
  EXPECT_EQ(r.exitStatus, kFailureExitStatus);
  const std::string prefix = "Error 5 at pgm-ctr: ";
  EXPECT_EQ(cellText(r.screen, 9, 1, static_cast<int>(prefix.size())), prefix);
  EXPECT_EQ(commonAttribute(r.screen, 9, 1, 10), 0x07);
  // The location's digits follow, and the cursor stands right after them.
  int col = static_cast<int>(prefix.size()) + 1;
  while (col <= kCols && std::isdigit(r.screen.at(9, col).glyph)) ++col;
  EXPECT_GT(col, static_cast<int>(prefix.size()) + 1);
  EXPECT_EQ(r.screen.row(), 9);
  EXPECT_EQ(r.screen.col(), col);
  EXPECT_TRUE(terminal.restored);
}

TEST(FailureLine, OnRow25ScrollsOnce) {
  FakeTerminal terminal;
  const RunResult r = runBody(terminal, [](Console& c) {
    c.moveTo(25, 1);
    c.write("last row");
    // The negative count fails with 5 while the cursor is on row 25, so stepping below it pushes
    // "last row" up to row 24.
    c.waitKeys(-2);
  });
  EXPECT_EQ(cellText(r.screen, 24, 1, 8), "last row");
  EXPECT_EQ(cellText(r.screen, 25, 1, 7), "Error 5");
}

TEST(FailureLine, WithoutLocationShowsTheNumberAlone) {
  FakeTerminal terminal;
  const RunResult r = runBody(terminal, [](Console& c) {
    c.moveTo(3, 5);
    // Location 0 means no location part. "Error 61" is 8 glyphs long, which leaves the cursor in
    // column 9.
    throw RunFailure(61, 0);
  });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(cellText(r.screen, 4, 1, 10), "Error 61  ");
  EXPECT_EQ(r.screen.col(), 9);

  FakeTerminal exhausted;
  // Running out of memory is reported as error 14, on row 2 because the cursor of a new screen
  // starts on row 1.
  const RunResult oom = runBody(exhausted, [](Console&) { throw std::bad_alloc(); });
  EXPECT_EQ(oom.exitStatus, 1);
  EXPECT_EQ(cellText(oom.screen, 2, 1, 9), "Error 14 ");
}

TEST(RunEnd, NormalEndAndStatuses) {
  FakeTerminal normal;
  const RunResult a = runBody(normal, [](Console& c) {
    c.write("bye");
    endRun();
  });
  EXPECT_EQ(a.exitStatus, 0);
  EXPECT_TRUE(normal.restored);
  EXPECT_EQ(cellText(normal.frames.back(), 1, 1, 3), "bye");  // the last update shows the end

  FakeTerminal hungUp;
  const RunResult b = runBody(hungUp, [](Console&) { endRunWithStatus(129, EndCause::HungUp); });
  EXPECT_EQ(b.exitStatus, 129);
  EXPECT_TRUE(hungUp.restored);
}

}  // namespace

#include <filesystem>
#include <set>

namespace {

// Every source file has its own fixed number, so a failure's location names
// one place in the whole program.
TEST(FailureLocation, EverySourceFileHasItsOwnNumber) {
  std::set<int> numbers;
  const std::filesystem::path root = ZANK_SOURCE_ROOT;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "src")) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
    // The invented prefix shows that the number depends on the path inside the project, not on the
    // checkout directory.
    const int number = sourceFileNumber("/any/checkout/" + relative);
    EXPECT_GT(number, 0) << relative << " has no number";
    EXPECT_TRUE(numbers.insert(number).second) << relative << " shares its number";
  }
  // Guards against a walk that finds too few files, which would let the loop pass without checking
  // anything.
  EXPECT_GT(numbers.size(), 20u);
  EXPECT_EQ(sourceFileNumber("/elsewhere/other.cpp"), 0);
}

}  // namespace

namespace {

TEST(RunEnd, AnyOtherExceptionStillRestoresTheTerminal) {
  FakeTerminal terminal;
  EXPECT_THROW(runBody(terminal, [](Console&) { throw std::logic_error("fault"); }), std::logic_error);
  EXPECT_TRUE(terminal.restored);
}

}  // namespace
