// Which display each way in gets, seen through a session on a socket pair.

#include "service/display_rules.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "service/sessions.h"
#include "session/session.h"
#include "session/telnet_transport.h"
#include "support/telnet_peer.h"

namespace {

TEST(DoorSession, OnTheBoardsConnectionTheScreenIsThePcsAndNothingIsAsked) {
  SocketPair pair;
  std::string error;
  // The same socket end serves for input and output. Start::Negotiated stands for a connection
  // whose telnet options are already settled, so the transport must send no commands of its own;
  // the loop over the IAC bytes below checks that.
  auto terminal = Session::open(Descriptors{pair.server(), pair.server()},
                                std::make_unique<TelnetTransport>(TelnetTransport::Start::Negotiated),
                                doorConnectionDisplayRules({}), SessionLimits{kNetworkQueueLimit, {}}, error);
  ASSERT_NE(terminal, nullptr) << error;
  Screen screen;
  // The full block and the no-break space, whose CP437 byte is IAC.
  screen.put(std::string("\xdb\xff", 2));
  terminal->start();
  terminal->present(screen);
  const std::string shown = pair.receive();
  EXPECT_EQ(terminal->profile().glyphs, GlyphEncoding::Cp437);
  EXPECT_EQ(terminal->profile().colors, ColorDepth::Ansi16);
  EXPECT_EQ(terminal->windowSize(), std::nullopt) << "80x25 until the client tells a size";
  EXPECT_NE(shown.find("\xdb\xff\xff"), std::string::npos) << testing::PrintToString(shown);
  // The search moves on by two, past a whole doubled pair, so the second byte of one pair is not
  // taken for the start of the next.
  for (std::size_t at = shown.find('\xff'); at != std::string::npos; at = shown.find('\xff', at + 2)) {
    ASSERT_EQ(shown.substr(at, 2), "\xff\xff") << "every IAC doubled, none a command";
  }
  // Questions a session might put to a terminal to learn its type, cursor position or settings;
  // none may appear in the output.
  for (std::string_view question : {std::string_view("\x1b[c"), std::string_view("\x1b[>c"),
                                    std::string_view("\x1b[6n"), std::string_view("\x1bP$q")}) {
    EXPECT_EQ(shown.find(question), std::string::npos) << testing::PrintToString(std::string(question));
  }
  // A type the client tells unasked changes nothing; a size repaints.
  pair.send(iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_IS}) + "XTERM-256COLOR" +
            iac({TELNET_IAC, TELNET_SE}) + windowSize(90, 30) + "k");
  Keyboard keyboard;
  // The k comes last in the stream, so once this wait has returned it as a key, the type and the
  // size before it have been read.
  terminal->readInput(keyboard, Wait::ForKey);
  EXPECT_EQ(keyboard.queue, std::deque<Key>{Key::character('k')});
  // WindowSize holds rows first, while the helper above takes columns first: 90 by 30 becomes {30,
  // 90}.
  EXPECT_EQ(terminal->windowSize(), (WindowSize{30, 90}));
  EXPECT_EQ(terminal->profile().colors, ColorDepth::Ansi16);
  EXPECT_EQ(terminal->profile().glyphs, GlyphEncoding::Cp437);
}

}  // namespace
