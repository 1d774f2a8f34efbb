// A hundred callers at once through the stand-in board, each a client
// process of ours that logs in at the board and then applies in the door;
// the calls alternate between a door on the caller's socket and one on the
// board's terminal. Most apply, some break off, some drop the connection,
// some send garbage negotiations. The inbox must hold exactly one exact
// file per finished application and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "door_board.h"
#include "served_program.h"

namespace {

TEST(DoorLoad, HundredDoorsAtOnceLeaveOneExactFilePerFinishedApplication) {
  net::BoardSetup setup{"alternate", "alternate"};
  setup.after = "hangup";
  net::DoorBoard board(setup);
  ASSERT_TRUE(board.listening());
  constexpr int kCallers = 100;
  const net::LoadResult result = net::runLoad(ZANK_TELNET_CLIENT, board.port(), kCallers, net::appBinary(),
                                              std::chrono::seconds(400), {"--door"});
  int finished = 0, applicants = 0;
  for (int session = 0; session < kCallers; ++session) {
    const net::SessionMode mode = net::loadModeFor(session);
    applicants += mode == net::SessionMode::Full || mode == net::SessionMode::Hostile ? 1 : 0;
  }
  for (const net::SessionOutcome& outcome : result.sessions) {
    EXPECT_EQ(outcome.exitStatus, 0) << "caller " << outcome.session << " (" << net::modeName(outcome.mode)
                                     << "): " << outcome.log;
    const bool applies = outcome.mode == net::SessionMode::Full || outcome.mode == net::SessionMode::Hostile;
    finished += applies && outcome.exitStatus == 0 ? 1 : 0;
  }
  EXPECT_EQ(finished, applicants);
  std::string problems;
  for (const std::string& line : net::inboxProblems(board.inbox().path(), result.sessions)) problems += line + "\n";
  EXPECT_EQ(problems, "");
  EXPECT_GT(result.figures.mostAtOnce, 1) << "the doors ran side by side";
  // Both ways a board starts a door, by the drop files it wrote.
  int onSocket = 0, onTerminal = 0;
  for (int node = 1; node <= kCallers; ++node) {
    const std::string drop = board.dropFile("DOOR32.SYS", node);
    onSocket += drop.starts_with("2\r\n") ? 1 : 0;
    onTerminal += drop.starts_with("0\r\n") ? 1 : 0;
  }
  EXPECT_EQ(onSocket + onTerminal, kCallers);
  EXPECT_GE(std::min(onSocket, onTerminal), kCallers / 2 - 1);
}

}  // namespace
