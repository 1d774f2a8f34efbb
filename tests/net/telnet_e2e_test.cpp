// An applicant with Debian's own telnet client in tmux, through socat, a
// whole artist's application into the inbox.

#include <gtest/gtest.h>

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

}  // namespace
