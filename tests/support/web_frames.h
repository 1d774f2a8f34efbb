#pragma once
// The client's side of a WebSocket, written plainly for the tests and apart
// from the program's (which libwslay frames): the upgrade request a browser
// sends, frames as a browser masks them, and the server's frames taken
// apart. A second, independent reading of the protocol.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// What a browser would send for the page's WebSocket.
struct WebRequest {
  std::optional<std::string> origin = "http://127.0.0.1:8080";
  std::vector<std::string> extraHeaders;  // whole lines without CR LF, e.g. "X-Real-IP: 192.0.2.7"
  std::string path = "/session";
};

std::string upgradeRequest(const WebRequest& request, const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==");

// One masked frame from the client. `declared` stands in for the payload's
// length in the header when set (for a header that lies).
std::string clientFrame(std::uint8_t opcode, std::string_view payload,
                        std::optional<std::uint64_t> declared = std::nullopt);

inline constexpr std::uint8_t kTextFrame = 0x1, kBinaryFrame = 0x2, kCloseFrame = 0x8, kPingFrame = 0x9,
                              kPongFrame = 0xA;

struct ServerFrame {
  std::uint8_t opcode = 0;
  bool masked = false;
  std::string payload;
};

// Takes the whole frames off the front of `wire`; what is left is the start
// of one still coming.
std::vector<ServerFrame> takeFrames(std::string& wire);

// A close frame's code, 0 when it has none.
int closeCode(const ServerFrame& frame);

}  // namespace net
