#pragma once
// A terminal's side of a telnet session, for the benchmarks that time one:
// the lean client (raw_telnet.h) answers the negotiation, a screen reads the
// data, and the cursor's place and the device attributes are told when the
// program asks for them, as a terminal does. What came is kept in pieces, each with how much the client
// had sent before it, so that a floor program can replay the server's side.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/vt_screen.h"

namespace bench {

// A connection to 127.0.0.1:port, or -1.
int connectLoopback(int port);

struct Exchange {
  struct Piece {
    std::size_t sentBefore = 0;  // bytes the client had sent when this came
    std::string bytes;
  };
  std::vector<Piece> pieces;  // the server's bytes in order
  std::string received;       // all of them
  std::size_t sent = 0;
};

// Reads `fd` until `take` (given each read's bytes) says so; false when the
// peer closes first or 10 s pass.
bool readSocketUntil(int fd, const std::function<bool(std::string_view bytes)>& take);

// Reads `fd` as a terminal of type `terminalType`, 80x25, until `done`
// (asked after each read) says so; false when the peer closes first or
// 10 s pass.
bool readAsTerminal(int fd, const std::string& terminalType, Exchange& exchange,
                    const std::function<bool(const VtScreen&, const Exchange&)>& done);

}  // namespace bench
