// The upgrade request taken apart: what a browser and the front server
// send is taken; anything else is refused with a reason, never guessed at.

#include "session/web_handshake.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kRequestLine = "GET /session HTTP/1.1\r\n";
const std::string kFields =
    "Host: apply.example.org\r\n"
    "Upgrade: websocket\r\n"
    "Connection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n";

std::optional<UpgradeRequest> parsed(const std::string& head, std::string* whyOut = nullptr) {
  std::string why;
  auto request = parseUpgradeRequest(head, why);
  if (whyOut != nullptr) *whyOut = why;
  return request;
}

TEST(WebHandshake, ABrowsersRequestIsTakenWithWhatTheSessionNeeds) {
  const auto request = parsed(kRequestLine + kFields +
                              "origin: https://apply.example.org\r\n"
                              "X-REAL-IP:   203.0.113.7  \r\n"
                              "Sec-WebSocket-Protocol: chat, binary\r\n"
                              "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->key, "dGhlIHNhbXBsZSBub25jZQ==");
  EXPECT_EQ(request->origin, "https://apply.example.org");
  EXPECT_EQ(request->realIp, "203.0.113.7");
  EXPECT_FALSE(request->realIpRepeated);
  EXPECT_TRUE(request->offersBinary);
  // No extension is taken up, and the subprotocol is named back.
  EXPECT_EQ(upgradeAnswer(*request),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nSec-WebSocket-Protocol: binary\r\n\r\n");
}

TEST(WebHandshake, WhatIsNotOneWellFormedUpgradeIsRefused) {
  const std::string fields = kFields;
  const auto without = [&](const std::string& line) {
    std::string text = fields;
    text.erase(text.find(line), line.size());
    return text;
  };
  const struct {
    const char* name;
    std::string head;
  } cases[] = {
      {"POST", "POST /session HTTP/1.1\r\n" + fields + "\r\n"},
      {"HTTP/1.0", "GET /session HTTP/1.0\r\n" + fields + "\r\n"},
      {"a target that is no path", "GET http://x/ HTTP/1.1\r\n" + fields + "\r\n"},
      {"no Host", kRequestLine + without("Host: apply.example.org\r\n") + "\r\n"},
      {"two Hosts", kRequestLine + fields + "Host: other.example.org\r\n\r\n"},
      {"no Upgrade", kRequestLine + without("Upgrade: websocket\r\n") + "\r\n"},
      {"an upgrade to something else", kRequestLine + without("Upgrade: websocket\r\n") + "Upgrade: h2c\r\n\r\n"},
      {"Connection without upgrade", kRequestLine + without("Connection: keep-alive, Upgrade\r\n") +
                                         "Connection: keep-alive\r\n\r\n"},
      {"version 8", kRequestLine + without("Sec-WebSocket-Version: 13\r\n") + "Sec-WebSocket-Version: 8\r\n\r\n"},
      {"no key", kRequestLine + without("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n") + "\r\n"},
      {"a key of 15 bytes", kRequestLine + without("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n") +
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=\r\n\r\n"},
      {"a key that is no base64", kRequestLine + without("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n") +
                                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j*Q==\r\n\r\n"},
      {"two keys", kRequestLine + fields + "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\n\r\n"},
      {"two Origins", kRequestLine + fields + "Origin: https://a.example\r\nOrigin: https://b.example\r\n\r\n"},
      {"a folded line", kRequestLine + fields + "Origin: https://a.example\r\n  .org\r\n\r\n"},
      {"a bare LF in a value", kRequestLine + fields + "Origin: https://a.example\n.org\r\n\r\n"},
      {"a space in a header's name", kRequestLine + fields + "X Real IP: 203.0.113.7\r\n\r\n"},
      {"a line without a colon", kRequestLine + fields + "nonsense\r\n\r\n"},
      {"more than one head", kRequestLine + fields + "\r\n" + kRequestLine},
      {"garbage", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n"},
      {"over the limit", kRequestLine + fields + "X-Pad: " + std::string(kUpgradeRequestLimit, 'a') + "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(parsed(c.head, &why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(WebHandshake, ARepeatedRealIpIsToldNotChosen) {
  const auto request =
      parsed(kRequestLine + kFields + "X-Real-IP: 203.0.113.7\r\nX-Real-IP: 198.51.100.1\r\n\r\n");
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->realIpRepeated);
  const auto plain = parsed(kRequestLine + kFields + "\r\n");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->realIp);
  EXPECT_FALSE(plain->origin);
  EXPECT_FALSE(plain->offersBinary);
  EXPECT_EQ(upgradeAnswer(*plain).find("Sec-WebSocket-Protocol"), std::string::npos);
}

TEST(WebHandshake, AnAddressIsAPlainIpv4OrIpv6One) {
  for (const char* good : {"203.0.113.7", "2001:db8::1", "::1", "::ffff:192.0.2.1"}) {
    EXPECT_TRUE(isAddressText(good)) << good;
  }
  for (const char* bad : {"", "203.0.113", "203.0.113.7:80", "[2001:db8::1]", "203.0.113.7, 198.51.100.1",
                          "unknown", " 203.0.113.7", "2001:db8::1%eth0"}) {
    EXPECT_FALSE(isAddressText(bad)) << bad;
  }
}

TEST(WebHandshake, TheHeadEndsAtItsBlankLine) {
  EXPECT_EQ(upgradeHeadEnd("GET / HTTP/1.1\r\nHost: x\r\n"), std::string::npos);
  const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  EXPECT_EQ(upgradeHeadEnd(head + "more"), head.size());
  EXPECT_EQ(refusalAnswer(403), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(refusalAnswer(400).starts_with("HTTP/1.1 400 Bad Request\r\n"));
}

}  // namespace
