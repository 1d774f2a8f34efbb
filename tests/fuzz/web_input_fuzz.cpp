// What a browser, or anyone who reaches the web door, may send: the upgrade
// request's head, then frames cut into reads as a network cuts them. The
// first byte seeds the cuts, the second says where the head ends; the rest
// is the wire. Checked:
//  - a head that is taken has a well-formed key, and the answer carries its
//    accept value; one over the limit is never taken;
//  - after every read the keys so far are no more than the bytes so far
//    (a message comes whole, with its fragments of earlier reads), and what
//    the transport owes the peer (pongs, a close) is bounded by them;
//  - once the input has ended it stays ended, and nothing more goes out;
//  - the same wire in one read gives the same keys as the cuts did.
// Any difference aborts, so the fuzzer keeps it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "session/telnet_transport.h"
#include "session/web_handshake.h"
#include "session/websocket_transport.h"
#include "terminal/clock.h"

namespace {

struct FakeClock : Clock {
  TimePoint now() const override { return at; }
  TimePoint at{};
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "web input: %s\n", what);
  std::abort();
}

void checkHead(std::string_view head) {
  std::string why;
  const auto request = parseUpgradeRequest(head, why);
  if (!request) {
    if (why.empty()) fail("a refusal without a reason");
    return;
  }
  if (head.size() > kUpgradeRequestLimit) fail("a head over the limit taken");
  if (request->key.size() != 24) fail("a key that is not 16 bytes taken");
  if (upgradeAnswer(*request).find(acceptValue(request->key)) == std::string::npos) fail("no accept value");
}

struct Run {
  std::string keys;
  bool ended = false;
};

Run feed(std::string_view wire, std::uint8_t seed) {
  FakeClock clock;
  WebSocketTransport web(std::make_unique<TelnetTransport>(TelnetTransport::Start::Negotiated, clock));
  Run run;
  std::size_t came = 0, owed = 0;
  std::uint32_t state = seed * 2654435761u + 1;
  while (!wire.empty()) {
    state = state * 1103515245u + 12345u;
    const std::size_t cut = seed == 0 ? wire.size() : 1 + (state >> 16) % 700;
    const std::string_view read = wire.substr(0, cut);
    wire.remove_prefix(read.size());
    clock.at += std::chrono::milliseconds(state % 300);
    const TransportInput input = web.received(read);
    came += read.size();
    run.keys += input.keys;
    if (run.keys.size() > came) fail("more keys than bytes");
    if (run.ended && !input.ended) fail("an ended input began again");
    // A pong is its ping's payload in a frame of at most 4 bytes more than
    // the ping's 6; a close is 4 bytes.
    owed += web.takeReplies().size();
    if (owed > came + 8) fail("more owed than came");
    run.ended = run.ended || input.ended;
    if (run.ended) {
      std::string shown;
      web.encode("x", shown);
      if (!shown.empty()) fail("something sent after the close");
    }
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t seed = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t headEnd = std::min<std::size_t>(rest.size(), std::size_t{data[1]} * 40);
  checkHead(rest.substr(0, headEnd));
  const std::string_view wire = rest.substr(headEnd);
  const Run cut = feed(wire, seed | 1);
  const Run whole = feed(wire, 0);
  // Data is data however it is cut; an end may come sooner in one read
  // (what follows a fatal frame is never looked at), never later.
  if (!whole.ended && cut.keys != whole.keys) fail("the cuts changed the keys");
  if (whole.ended != cut.ended) fail("the cuts changed the end");
  return 0;
}
