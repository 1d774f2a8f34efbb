#include "support/web_frames.h"

namespace net {

std::string upgradeRequest(const WebRequest& request, const std::string& key) {
  std::string text = "GET " + request.path +
                     " HTTP/1.1\r\n"
                     "Host: 127.0.0.1\r\n"
                     "Upgrade: websocket\r\n"
                     "Connection: Upgrade\r\n"
                     "Sec-WebSocket-Key: " +
                     key +
                     "\r\n"
                     "Sec-WebSocket-Version: 13\r\n"
                     "Sec-WebSocket-Protocol: binary\r\n";
  if (request.origin) text += "Origin: " + *request.origin + "\r\n";
  for (const std::string& line : request.extraHeaders) text += line + "\r\n";
  return text + "\r\n";
}

std::string clientFrame(std::uint8_t opcode, std::string_view payload, std::optional<std::uint64_t> declared) {
  const std::uint64_t length = declared.value_or(payload.size());
  std::string frame(1, static_cast<char>(0x80 | opcode));
  if (length < 126) {
    frame += static_cast<char>(0x80 | length);
  } else if (length < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
  }
  const char mask[4] = {'\x37', '\xfa', '\x21', '\x3d'};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

std::vector<ServerFrame> takeFrames(std::string& wire) {
  std::vector<ServerFrame> frames;
  for (;;) {
    if (wire.size() < 2) break;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(wire[at]); };
    ServerFrame frame;
    frame.opcode = byte(0) & 0x0F;
    frame.masked = (byte(1) & 0x80) != 0;
    std::uint64_t length = byte(1) & 0x7F;
    std::size_t at = 2;
    const std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (wire.size() < at + extra) break;
    if (extra > 0) {
      length = 0;
      for (std::size_t i = 0; i < extra; ++i) length = length << 8 | byte(at + i);
      at += extra;
    }
    const std::size_t maskAt = at;
    if (frame.masked) at += 4;
    if (wire.size() < at + length) break;
    frame.payload = wire.substr(at, length);
    if (frame.masked) {
      for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= wire[maskAt + i % 4];
    }
    wire.erase(0, at + length);
    frames.push_back(std::move(frame));
  }
  return frames;
}

int closeCode(const ServerFrame& frame) {
  if (frame.opcode != kCloseFrame || frame.payload.size() < 2) return 0;
  return static_cast<std::uint8_t>(frame.payload[0]) << 8 | static_cast<std::uint8_t>(frame.payload[1]);
}

}  // namespace net
