// An applicant with Debian's own telnet client in tmux, through socat, a
// whole artist's application into the inbox.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pane_walk.h"
#include "served_program.h"

namespace {

TEST(TelnetSession, AWholeApplicationWithTheRealTelnetClientLandsInTheInbox) {
  if (const std::string reason = net::telnetServiceMissing(); !reason.empty()) GTEST_SKIP() << reason;
  if (!net::commandAvailable("telnet")) GTEST_SKIP() << "telnet is not installed";
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory inbox;
  net::SocatServer server(net::telnetCommand(inbox.path()));
  ASSERT_TRUE(server.listening());
  // -8: an 8-bit path both ways; the port stands where the program would.
  AppPane app(std::to_string(server.port()), "telnet -8 127.0.0.1");
  ASSERT_TRUE(app.start()) << app.pane().capture();
  const net::Application artist = net::applicationFor(3);
  net::applyAsArtist(app, artist);
  if (HasFatalFailure()) return;
  net::expectOneArtistFile(inbox, artist);
}

TEST(TelnetSession, TheReadmesSocatLineServesAWholeApplication) {
  if (const std::string reason = net::telnetServiceMissing(); !reason.empty()) GTEST_SKIP() << reason;
  std::istringstream readme(readFile(std::string(ZANK_SOURCE_ROOT) + "README.md"));
  std::string line;
  while (std::getline(readme, line) && !line.starts_with("socat TCP-LISTEN:2323,")) {
  }
  ASSERT_FALSE(line.empty()) << "README gives no socat line";
  TempDirectory inbox;
  // On a loopback port of the test's, serving the program just built.
  for (const auto& [from, to] : std::initializer_list<std::pair<std::string, std::string>>{
           {"bind=ADDR", "bind=127.0.0.1"},
           {"\"zank-app ", "\"" + net::appBinary() + " "},
           {"/var/lib/zank-app/inbox", inbox.path()}}) {
    const auto at = line.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << line;
    line.replace(at, from.size(), to);
  }
  net::LoopbackServer server([&](int port) {
    std::string command = line;
    command.replace(command.find("2323"), 4, std::to_string(port));
    return std::vector<std::string>{"sh", "-c", command};
  });
  ASSERT_TRUE(server.listening()) << line;
  net::TelnetClient client;
  ASSERT_TRUE(client.connect(server.port()));
  EXPECT_EQ(net::wholeApplicationProblems(client, 3, inbox.path()), std::vector<std::string>{});
}

}  // namespace
