// What a telnet client may send, through the transport and the key intake,
// cut into reads as a network cuts them. The first byte seeds the cuts and
// the clock's steps between reads, the second bounds a read's length (1 to
// 1021 bytes); the rest is the wire. After every read:
//  - the transport made no more key bytes than the read brought, and all
//    the keys decoded so far are no more than all the bytes so far;
//  - the terminal type is a sanitized name and the size a real window's;
//  - the answers to the client are bounded by what it sent;
//  - what is written for the read has every 0xFF doubled and nothing else;
//  - the filter in front of libtelnet holds no more than its bound and has
//    passed no more than came.
// At the end the same wire in one read must have left a transport and a
// filter as the cuts did. Any difference aborts, so the fuzzer keeps it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/clock.h"
#include "terminal/key_intake.h"
#include "session/telnet_filter.h"
#include "session/telnet_transport.h"

namespace {

struct FakeClock : Clock {
  TimePoint now() const override { return at; }
  TimePoint at{};
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "telnet input: %s\n", what);
  std::abort();
}

bool sanitized(const std::string& type) {
  if (type.size() > 40) return false;
  for (const char c : type) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool saneSize(const std::optional<WindowSize>& size) {
  return !size || (size->rows >= 1 && size->rows <= 65535 && size->cols >= 1 && size->cols <= 65535);
}

std::string doubled(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    out += c;
    if (c == '\xff') out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint32_t state = data[0] * 2654435761u + 1;
  const std::size_t longest = 1 + data[1] * 4u;
  const std::string_view wire(reinterpret_cast<const char*>(data + 2), size - 2);

  FakeClock clock;
  KeyIntake intake((data[0] & 1) != 0 ? InputCharset::Cp437 : InputCharset::Utf8, clock);
  // Reads are handed over as the session's loop would hand them, all at one
  // moment, so the negotiations' pace is the same however they are cut.
  const FakeClock still;
  TelnetTransport transport(TelnetTransport::Start::Negotiate, still);
  transport.takeReplies();  // the server's own requests
  TelnetFilter filter;

  std::string keys, filtered;
  bool breakKey = false;
  std::size_t bytes = 0, decoded = 0;
  for (std::size_t at = 0; at < wire.size();) {
    state = state * 1103515245u + 12345u;
    const std::string_view read = wire.substr(at, 1 + (state >> 16) % longest);
    at += read.size();
    bytes += read.size();

    const TransportInput input = transport.received(read);
    if (input.keys.size() > read.size()) fail("more keys than the read's bytes");
    keys += input.keys;
    breakKey = breakKey || input.breakKey;
    clock.at += std::chrono::milliseconds((state >> 8) % 64);
    intake.received(input.keys);
    intake.settle();
    decoded += intake.take().size();
    if (decoded > bytes) fail("more keys decoded than bytes came");

    if (!sanitized(transport.terminalType())) fail("a terminal type that is no sanitized name");
    if (!saneSize(transport.size())) fail("a window size out of range");
    if (transport.takeReplies().size() > 4 * read.size() + 64) fail("answers out of proportion to the read");
    std::string wire;
    transport.encode(read, wire);
    if (wire != doubled(read)) fail("what is written is not the bytes with 0xFF doubled");

    filter.filter(read, still.now(), filtered);
    if (filter.held() > TelnetFilter::kMaxHeld) fail("the filter holds more than its bound");
    if (filtered.size() + filter.held() > bytes) fail("the filter passed or held more than came");
  }
  clock.at += KeyDecoder::kEscDelay;
  intake.settle();
  decoded += intake.take().size();
  if (decoded > bytes) fail("more keys decoded than bytes came");

  TelnetTransport whole(TelnetTransport::Start::Negotiate, still);
  const TransportInput once = whole.received(wire);
  if (once.keys != keys || once.breakKey != breakKey) fail("the cuts changed the keys");
  if (whole.terminalType() != transport.terminalType()) fail("the cuts changed the terminal type");
  if (whole.size() != transport.size()) fail("the cuts changed the window size");
  TelnetFilter oneRead;
  std::string unCut;
  oneRead.filter(wire, still.now(), unCut);
  if (unCut != filtered || oneRead.held() != filter.held()) fail("the cuts changed what the filter passed");
  return 0;
}
