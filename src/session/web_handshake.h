#pragma once
// The WebSocket opening handshake (HTTP/1.1 upgrade) as the web page's
// browser sends it through the front server: the request's head taken
// apart strictly, the answer that accepts it, and the short answers that
// refuse. Pure: the bytes are read and written by the caller.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The most a request's head may take, blank line and all.
inline constexpr std::size_t kUpgradeRequestLimit = 8 * 1024;

struct UpgradeRequest {
  std::string key;                    // Sec-WebSocket-Key, as sent
  std::optional<std::string> origin;  // the page's origin, where one was sent
  // X-Real-IP: the front server's word for the browser's address. Null when
  // none came; `realIpRepeated` when more than one did.
  std::optional<std::string> realIp;
  bool realIpRepeated = false;
  bool offersBinary = false;          // the "binary" subprotocol is offered
};

// The request's head, up to and including its blank line: the upgrade it
// asks for, or null with `why` set (one line, for the operator's log) when
// it is not a WebSocket upgrade by GET over HTTP/1.1, version 13, with a
// well-formed key, each header once.
std::optional<UpgradeRequest> parseUpgradeRequest(std::string_view head, std::string& why);

// Where the head ends (past its blank line) in what has arrived, or npos.
std::size_t upgradeHeadEnd(std::string_view arrived);

// The Sec-WebSocket-Accept value for `key`.
std::string acceptValue(std::string_view key);
// 101 Switching Protocols, for `request`.
std::string upgradeAnswer(const UpgradeRequest& request);
// A refusal that closes the connection: 400 or 403.
std::string refusalAnswer(int status);

// Whether `text` is an IPv4 or IPv6 address, written plainly.
bool isAddressText(std::string_view text);
