// The terminal device's codec on a pseudo-terminal: the bytes typed before
// the take-over went through the settings found, and only those have their
// line feeds taken back as the Enters they were typed as.

#include "session/pty_transport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/pty_process.h"

namespace {

void typeOn(const PtyPair& pty, const std::string& bytes) {
  ASSERT_EQ(write(pty.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What the transport makes of everything read from the terminal until
// `count` keys have come (or a while has passed with nothing).
std::string keysRead(PtyTransport& transport, const PtyPair& pty, std::size_t count) {
  std::string keys;
  while (keys.size() < count) {
    pollfd p{pty.slave(), POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buffer[256];
    const ssize_t n = read(pty.slave(), buffer, sizeof buffer);
    if (n <= 0) break;
    keys += transport.received(std::string(buffer, static_cast<std::size_t>(n))).keys;
  }
  return keys;
}

TEST(PtyTransport, OnlyWhatWasTypedBeforeTheTakeOverHasItsLineFeedsTakenBackAsEnters) {
  const struct {
    const char* name;
    tcflag_t found;      // the input settings in effect before the take-over
    std::string before;  // typed under them, every line ended
    std::string after;   // typed once the terminal is raw
    std::string keys;
  } cases[] = {
      {"each Enter made a line feed", ICRNL, "a\r\r", "\n\r", "a\r\r\n\r"},
      {"no translation", 0, "a\r\n", "\n", "a\r\n\n"},
      {"with INLCR the two swapped", ICRNL | INLCR, "\r\n", "", "\n\r"},
      {"with IGNCR the Enter dropped", ICRNL | IGNCR, "a\r\n", "\n", "a\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty;
    ASSERT_TRUE(pty.opened());
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.slave(), &cooked), 0);
    cooked.c_iflag = (cooked.c_iflag & ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR)) | c.found;
    cooked.c_lflag |= ICANON;
    cooked.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &cooked), 0);
    std::string error;
    auto transport = PtyTransport::open(pty.slave(), pty.slave(), error);
    ASSERT_NE(transport, nullptr) << error;

    typeOn(pty, c.before);
    // The line is whole: the terminal has taken it in under its settings.
    pollfd p{pty.slave(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    ASSERT_TRUE(transport->takeOver());
    typeOn(pty, c.after);
    EXPECT_EQ(keysRead(*transport, pty, c.keys.size()), c.keys);
  }
}

}  // namespace
