/*
 * Takes apart the head of a browser's WebSocket upgrade request and writes the answers to it. A
 * caller finds the head's end with upgradeHeadEnd() and hands exactly those bytes to
 * parseUpgradeRequest(), which checks the request line, tallies the headers through takeField(),
 * and has checkFields() judge the tally once all are in. The key that passed goes from the
 * UpgradeRequest through acceptValue() into the 101 answer. Nothing is kept between calls.
 */
#include "session/web_handshake.h"

#include <arpa/inet.h>
#include <nettle/base64.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The GUID every WebSocket server appends to the client's key.
constexpr std::string_view kKeyGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Enough for what a browser and the front server send.
constexpr int kMostHeaders = 64;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameWord(std::string_view a, std::string_view b) {
  // The sizes are compared first because this std::equal reads as many bytes from `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  // Blanks alone give an empty view; past this line find_last_not_of is sure to find something.
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// Whether a comma-separated header value holds `token`.
bool listHolds(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    // For "keep-alive, Upgrade" the first round compares "keep-alive", the second " Upgrade" with
    // its blank trimmed. Whole items are compared, so "upgraded" does not match "upgrade".
    if (sameWord(trimmed(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// A key is 16 bytes in base64: 24 characters, the last two "==".
bool isKey(std::string_view key) {
  if (key.size() != 24 || !key.ends_with("==")) return false;
  base64_decode_ctx decoder;
  base64_decode_init(&decoder);
  std::array<std::uint8_t, BASE64_DECODE_LENGTH(24)> bytes{};
  std::size_t length = bytes.size();
  // The 22 characters before "==" carry 132 bits: 16 bytes and 4 bits over. The final call fails
  // on a text that stops inside a group of four.
  return base64_decode_update(&decoder, &length, bytes.data(), key.size(), key.data()) == 1 &&
         base64_decode_final(&decoder) == 1 && length == 16;
}

// Neither space nor tab is among these, so a name with a blank before its colon ("Host :") is
// refused.
bool isTokenByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The fields a handshake needs, each counted so a repeated one is refused.
struct Fields {
  UpgradeRequest request;
  int host = 0, upgrade = 0, connection = 0, version = 0, key = 0, origin = 0;
  bool upgradeOk = false, connectionOk = false, versionOk = false;
};

// Expects `value` already trimmed. A repeated header overwrites the flag or string of the one
// before, which does no harm where checkFields() insists on a count of one. Names not listed here
// are ignored.
void takeField(std::string_view name, std::string_view value, Fields& fields) {
  UpgradeRequest& request = fields.request;
  if (sameWord(name, "host")) {
    ++fields.host;
  } else if (sameWord(name, "upgrade")) {
    ++fields.upgrade;
    fields.upgradeOk = listHolds(value, "websocket");
  } else if (sameWord(name, "connection")) {
    ++fields.connection;
    fields.connectionOk = listHolds(value, "upgrade");
  } else if (sameWord(name, "sec-websocket-version")) {
    ++fields.version;
    fields.versionOk = value == "13";
  } else if (sameWord(name, "sec-websocket-key")) {
    ++fields.key;
    request.key = std::string(value);
  } else if (sameWord(name, "origin")) {
    ++fields.origin;
    request.origin = std::string(value);
  } else if (sameWord(name, "x-real-ip")) {
    // A repeat does not fail the parse: the last value is kept and the flag leaves the decision to
    // the caller.
    if (request.realIp) request.realIpRepeated = true;
    request.realIp = std::string(value);
  } else if (sameWord(name, "sec-websocket-protocol")) {
    // Subprotocols may be spread over several headers, so one offer of "binary" is enough and a
    // later header cannot undo it.
    request.offersBinary = request.offersBinary || listHolds(value, "binary");
  }
}

// Returns the first trouble found, or null when the request will do. Origin may be missing, since
// clients other than browsers need not send one.
std::optional<std::string> checkFields(const Fields& fields) {
  if (fields.host != 1) return "no Host, or more than one";
  if (fields.upgrade != 1 || !fields.upgradeOk) return "not an upgrade to websocket";
  if (fields.connection != 1 || !fields.connectionOk) return "Connection does not say upgrade";
  if (fields.version != 1 || !fields.versionOk) return "not WebSocket version 13";
  if (fields.key != 1 || !isKey(fields.request.key)) return "no well-formed Sec-WebSocket-Key";
  if (fields.origin > 1) return "more than one Origin";
  return std::nullopt;
}

std::optional<std::string> checkRequestLine(std::string_view line) {
  if (!line.starts_with("GET ")) return "not a GET request";
  const std::string_view rest = line.substr(4);
  const std::size_t space = rest.find(' ');
  // In "GET /a HTTP/1.1" the rest is "/a HTTP/1.1" and the space is at 2. A second space anywhere
  // makes the tail differ from "HTTP/1.1"; a space at 0 would leave the target empty, and front()
  // below needs a character.
  if (space == 0 || space == std::string_view::npos || rest.substr(space + 1) != "HTTP/1.1") {
    return "not a request line of HTTP/1.1";
  }
  const std::string_view target = rest.substr(0, space);
  if (target.front() != '/' || std::any_of(target.begin(), target.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f;
      })) {
    return "a request target that is not a path";
  }
  return std::nullopt;
}

}  // namespace

std::size_t upgradeHeadEnd(std::string_view arrived) {
  const std::size_t blank = arrived.find("\r\n\r\n");
  return blank == std::string_view::npos ? std::string_view::npos : blank + 4;
}

std::optional<UpgradeRequest> parseUpgradeRequest(std::string_view head, std::string& why) {
  // The first blank line must be the last thing in `head`: bytes after it are refused here, as is
  // a head that has not ended yet.
  if (head.size() > kUpgradeRequestLimit || upgradeHeadEnd(head) != head.size()) {
    why = "not one request head";
    return std::nullopt;
  }
  // With this CR LF gone every line left still ends in its own, so each find("\r\n") below
  // succeeds and the loop ends exactly on an empty view.
  head.remove_suffix(2);  // the blank line's CR LF; each line keeps its own
  std::size_t lineEnd = head.find("\r\n");
  if (const auto trouble = checkRequestLine(head.substr(0, lineEnd))) {
    why = *trouble;
    return std::nullopt;
  }
  Fields fields;
  int count = 0;
  for (head.remove_prefix(lineEnd + 2); !head.empty(); head.remove_prefix(lineEnd + 2)) {
    lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t colon = line.find(':');
    // No folded lines, no bare CR or LF, no control bytes in a value.
    const bool clean = std::none_of(line.begin(), line.end(), [](char c) {
      // The cast keeps bytes from 0x80 up from counting as negative where char is signed; they are
      // let through.
      return (static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7f;
    });
    // The 65th header is refused. The colon is checked before the name is scanned, because npos
    // would carry the end iterator out of the line.
    if (++count > kMostHeaders || colon == 0 || colon == std::string_view::npos || !clean ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), isTokenByte)) {
      why = "a malformed header line";
      return std::nullopt;
    }
    takeField(line.substr(0, colon), trimmed(line.substr(colon + 1)), fields);
  }
  if (const auto trouble = checkFields(fields)) {
    why = *trouble;
    return std::nullopt;
  }
  // A member of a local is not moved by a plain return; without std::move its strings would be
  // copied.
  return std::move(fields.request);
}

std::string acceptValue(std::string_view key) {
  sha1_ctx hash;
  sha1_init(&hash);
  sha1_update(&hash, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  sha1_update(&hash, kKeyGuid.size(), reinterpret_cast<const std::uint8_t*>(kKeyGuid.data()));
  std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest{};
  sha1_digest(&hash, digest.size(), digest.data());
  // The 20 bytes of the digest make 7 groups of 4 characters, 28 in all. The raw encoder writes no
  // terminating null, so the string's size fits exactly.
  std::string text(BASE64_ENCODE_RAW_LENGTH(SHA1_DIGEST_SIZE), '\0');
  base64_encode_raw(text.data(), digest.size(), digest.data());
  return text;
}

std::string upgradeAnswer(const UpgradeRequest& request) {
  std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      acceptValue(request.key) + "\r\n";
  // Named only when it was offered: a browser fails the connection if the server picks a
  // subprotocol it did not ask for.
  if (request.offersBinary) answer += "Sec-WebSocket-Protocol: binary\r\n";
  return answer + "\r\n";
}

std::string refusalAnswer(int status) {
  // Every status but 403 is answered as 400.
  const std::string_view reason = status == 403 ? "403 Forbidden" : "400 Bad Request";
  return "HTTP/1.1 " + std::string(reason) +
         "\r\n"
         "Content-Length: 0\r\n"
         "Connection: close\r\n"
         "\r\n";
}

bool isAddressText(std::string_view text) {
  // INET6_ADDRSTRLEN counts the terminating null, so a text of that length is already too long.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string address(text);
  std::array<unsigned char, sizeof(in6_addr)> bytes{};
  return inet_pton(AF_INET, address.c_str(), bytes.data()) == 1 ||
         inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1;
}
