// A hundred applicants at once through socat, each a client process of ours:
// most apply, some break off, some drop the connection mid-answer, some send
// garbage negotiations first. The inbox must hold exactly one exact file per
// finished application and nothing else. The checker itself is held to a
// fixture inbox first.

#include <gtest/gtest.h>

#include <string>

#include "support/role_run.h"
#include "served_program.h"

namespace {

// Ends each line with a newline, so no problems give an empty string and one problem gives its
// text plus "\n". Comparing that text checks both the wording and the number of problems, and a
// failure prints them in full.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(TelnetLoad, HundredSessionsAtOnceLeaveOneExactFilePerFinishedApplication) {
  if (const std::string reason = net::telnetServiceMissing(); !reason.empty()) GTEST_SKIP() << reason;
  TempDirectory inbox;
  net::SocatServer server(net::telnetCommand(inbox.path()));
  ASSERT_TRUE(server.listening());
  const net::LoadResult result =
      net::runLoad(ZANK_TELNET_CLIENT, server.port(), 100, net::appBinary(), std::chrono::seconds(400));
  // The two counts come from different sources: applicants from the plan for sessions 0 to 99,
  // finished from the outcomes that came back. A session missing from the results therefore shows
  // as finished falling short of applicants.
  int finished = 0, applicants = 0;
  for (int session = 0; session < 100; ++session) {
    const net::SessionMode mode = net::loadModeFor(session);
    applicants += mode == net::SessionMode::Full || mode == net::SessionMode::Hostile ? 1 : 0;
  }
  for (const net::SessionOutcome& outcome : result.sessions) {
    // An expectation rather than an assertion, so one failed session does not hide the logs of the
    // others or stop the inbox check.
    EXPECT_EQ(outcome.exitStatus, 0) << "session " << outcome.session << " (" << net::modeName(outcome.mode)
                                     << "): " << outcome.log;
    const bool applies = outcome.mode == net::SessionMode::Full || outcome.mode == net::SessionMode::Hostile;
    finished += applies && outcome.exitStatus == 0 ? 1 : 0;
  }
  EXPECT_EQ(finished, applicants);
  EXPECT_EQ(joined(net::inboxProblems(inbox.path(), result.sessions)), "");
}

TEST(TelnetLoad, TheInboxCheckFindsEveryKindOfFault) {
  const auto finished = [](int session) {
    net::SessionOutcome outcome;
    outcome.session = session;
    outcome.mode = net::SessionMode::Full;
    outcome.exitStatus = 0;
    return outcome;
  };
  // Exits with 0 like the others, but its mode means no file is due from it. The last fault below
  // puts its answers in the inbox.
  net::SessionOutcome brokeOff = finished(7);
  brokeOff.mode = net::SessionMode::BreakOff;
  const std::vector<net::SessionOutcome> sessions = {finished(0), finished(3), finished(4), brokeOff};
  const auto fileOf = [](int session) { return net::expectedFile(net::applicationFor(session)); };

  TempDirectory inbox;
  // Session 0 applies as a modder, 3 as an artist, 4 as a musician.
  writeFile(inbox.file("20261224T235959Z-K3F9QA-ZANK-APP.MDR"), fileOf(0));
  writeFile(inbox.file("20261224T235959Z-K3F9QB-ZANK-APP.ART"), fileOf(3));
  // Session 4's file is still absent and must be the one problem named; session 7 has no file
  // either and must not be reported.
  EXPECT_EQ(joined(net::inboxProblems(inbox.path(), sessions)), "a finished application for ZANK-APP.MUS has no file\n");

  writeFile(inbox.file("20261224T235959Z-K3F9QC-ZANK-APP.MUS"), fileOf(4));
  EXPECT_EQ(joined(net::inboxProblems(inbox.path(), sessions)), "");

  struct Fault {
    std::string name, bytes, problem;
  };
  // Each row should yield a single problem. The fourth holds session 0's bytes, which are already
  // in the inbox, yet only the mismatch between its .WRT name and the modder's answers is
  // expected, not a repeat as well.
  const std::vector<Fault> faults = {
      {".zank-app-1234.tmp", "", "a file not named as the inbox names them: .zank-app-1234.tmp"},
      {"ZANK-APP.ART", fileOf(3), "a file not named as the inbox names them: ZANK-APP.ART"},
      {"20261224T235959Z-K3F9QD-ZANK-APP.ART", fileOf(3),
       "20261224T235959Z-K3F9QD-ZANK-APP.ART repeats an application already in the inbox"},
      {"20261224T235959Z-K3F9QE-ZANK-APP.WRT", fileOf(0),
       "20261224T235959Z-K3F9QE-ZANK-APP.WRT holds an application for ZANK-APP.MDR"},
      {"20261224T235959Z-K3F9QF-ZANK-APP.WRT", fileOf(7),
       "20261224T235959Z-K3F9QF-ZANK-APP.WRT holds no finished application's answers (" +
           std::to_string(fileOf(7).size()) + " bytes)"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    writeFile(inbox.file(fault.name), fault.bytes);
    EXPECT_EQ(joined(net::inboxProblems(inbox.path(), sessions)), fault.problem + "\n");
    // Puts the inbox back to its three good files, so the next fault is again the only thing to
    // report.
    std::filesystem::remove(inbox.file(fault.name));
  }
}

TEST(TelnetLoad, SocatServesEachConnectionWithTheCommandOnALoopbackPort) {
  if (!net::commandAvailable("socat")) GTEST_SKIP() << "socat is not installed";
  net::SocatServer server("/bin/echo served");
  ASSERT_TRUE(server.listening());
  // The second connection shows that the server goes on listening after the first one's command
  // has ended.
  for (int connection = 0; connection < 2; ++connection) {
    net::TelnetClient client;
    ASSERT_TRUE(client.connect(server.port()));
    EXPECT_TRUE(client.waitFor({"served", 1, 1, -1}, std::chrono::seconds(10))) << client.dump();
    EXPECT_TRUE(client.waitClosed(std::chrono::seconds(10)));
  }
}

}  // namespace
