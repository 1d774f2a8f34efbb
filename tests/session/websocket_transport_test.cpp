// The web page's connection as the session's codec sees it: the page's
// telnet bytes out of whole messages however they are cut, the pong and the
// close the protocol owes, and a message too long ended at its first byte.

#include "session/websocket_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/telnet_transport.h"
#include "support/web_frames.h"

namespace {

using net::clientFrame;
using net::closeCode;
using net::ServerFrame;
using net::takeFrames;

// A transport around a telnet whose options are agreed, so that only what
// the page types comes through.
WebSocketTransport transport() {
  return WebSocketTransport(std::make_unique<TelnetTransport>(TelnetTransport::Start::Negotiated));
}

struct Read {
  TransportInput input;
  std::vector<ServerFrame> sent;  // what the transport owes the page after it
};

Read receive(WebSocketTransport& web, const std::string& wire) {
  Read read;
  read.input = web.received(wire);
  std::string replies = web.takeReplies();
  read.sent = takeFrames(replies);
  EXPECT_TRUE(replies.empty()) << "a frame cut short";
  return read;
}

TEST(WebSocketTransport, ThePagesBytesComeOutOfWholeMessagesHoweverTheyAreCut) {
  const std::string frames = clientFrame(net::kBinaryFrame, "ab") + clientFrame(net::kTextFrame, "c\r\n") +
                             clientFrame(net::kBinaryFrame, std::string(300, 'x'));
  for (const std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{7}, frames.size()}) {
    SCOPED_TRACE(cut);
    WebSocketTransport web = transport();
    std::string keys;
    for (std::size_t at = 0; at < frames.size(); at += cut) {
      const Read read = receive(web, frames.substr(at, cut));
      keys += read.input.keys;
      EXPECT_FALSE(read.input.ended);
      EXPECT_TRUE(read.sent.empty());
    }
    EXPECT_EQ(keys, "abc\r" + std::string(300, 'x'));
  }
}

TEST(WebSocketTransport, WhatIsShownGoesOutAsOneBinaryMessagePerWrite) {
  WebSocketTransport web = transport();
  std::string wire;
  web.encode("\x1b[2J\xff", wire);
  const std::vector<ServerFrame> frames = takeFrames(wire);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, net::kBinaryFrame);
  EXPECT_FALSE(frames[0].masked);
  EXPECT_EQ(frames[0].payload, "\x1b[2J\xff\xff") << "telnet inside: IAC doubled";
  EXPECT_TRUE(wire.empty());
}

TEST(WebSocketTransport, APingIsAnsweredAndTheSessionGoesOn) {
  WebSocketTransport web = transport();
  const Read read = receive(web, clientFrame(net::kPingFrame, "are you there"));
  ASSERT_EQ(read.sent.size(), 1u);
  EXPECT_EQ(read.sent[0].opcode, net::kPongFrame);
  EXPECT_EQ(read.sent[0].payload, "are you there");
  EXPECT_FALSE(read.input.ended);
  EXPECT_EQ(receive(web, clientFrame(net::kBinaryFrame, "q")).input.keys, "q");
}

// Each way the page's side ends: the close owed back, and the end of input.
TEST(WebSocketTransport, EveryEndIsClosedWithItsCodeAndEndsTheInput) {
  const struct {
    const char* name;
    std::string wire;
    int code;
  } cases[] = {
      {"the page closes", clientFrame(net::kCloseFrame, std::string("\x03\xe8", 2)), 1000},
      {"a message over 64 KiB", clientFrame(net::kBinaryFrame, std::string(64 * 1024 + 1, 'a')), 1009},
      {"a header of 2^40 bytes and its first few", clientFrame(net::kBinaryFrame, "abc", 1ULL << 40).substr(0, 14) + "abc",
       1009},
      {"a frame not masked", std::string("\x82\x01q", 3), 1002},
      {"a text message that is no UTF-8", clientFrame(net::kTextFrame, "\xc3\x28"), 1007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebSocketTransport web = transport();
    const Read read = receive(web, c.wire);
    ASSERT_EQ(read.sent.size(), 1u);
    EXPECT_EQ(read.sent[0].opcode, net::kCloseFrame);
    EXPECT_EQ(closeCode(read.sent[0]), c.code);
    EXPECT_TRUE(read.input.ended);
    EXPECT_TRUE(read.input.keys.empty());
    EXPECT_TRUE(web.settled()) << "the start waits for nothing more";
    // Nothing goes out after the close, nothing more is read.
    std::string wire;
    web.encode("late", wire);
    EXPECT_TRUE(wire.empty());
    EXPECT_TRUE(receive(web, clientFrame(net::kBinaryFrame, "more")).input.ended);
  }
}

TEST(WebSocketTransport, AHeaderAloneCostsNothingAndEndsNothing) {
  WebSocketTransport web = transport();
  const std::string header = clientFrame(net::kBinaryFrame, "", 1ULL << 40).substr(0, 14);
  const Read read = receive(web, header);
  EXPECT_FALSE(read.input.ended);
  EXPECT_TRUE(read.sent.empty());
}

TEST(WebSocketTransport, TheSessionsEndIsAClose) {
  WebSocketTransport web = transport();
  std::string wire = web.takeFarewell();
  const std::vector<ServerFrame> frames = takeFrames(wire);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(closeCode(frames[0]), 1000);
  // Once closed, by either side, there is nothing more to say.
  EXPECT_TRUE(web.takeFarewell().empty());
  WebSocketTransport closedByPage = transport();
  receive(closedByPage, clientFrame(net::kCloseFrame, std::string("\x03\xe8", 2)));
  EXPECT_TRUE(closedByPage.takeFarewell().empty());
}

TEST(WebSocketTransport, AFarewellIsOneMessageAndTheClose) {
  WebSocketTransport web = transport();
  std::string wire = web.farewell("closed for now\r\n");
  const std::vector<ServerFrame> frames = takeFrames(wire);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].opcode, net::kBinaryFrame);
  EXPECT_EQ(frames[0].payload, "closed for now\r\n");
  EXPECT_EQ(closeCode(frames[1]), 1000);
}

}  // namespace
