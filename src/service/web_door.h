#pragma once
// The web page's way in: the upgrade request read from the connection,
// bounded in size and time, checked (the page's origin among those the
// operator lists; on the front server's UNIX socket, the browser's address
// as the front server tells it), and answered, before the session starts.

#include <chrono>
#include <string>
#include <vector>

#include "service/session_log.h"

struct WebDoorAnswer {
  bool accepted = false;
  std::string reason;      // when refused: "origin" (403) or "request" (400)
  std::string why;         // when refused: one line for the log
  Peer peer;               // the applicant
  bool fromFront = false;  // the address is the front server's word
};

// How long a request may take to arrive whole.
inline constexpr std::chrono::seconds kUpgradePatience{5};

// Reads the request on `in`, answers it on `out` (the 101, or a 400 or 403
// that ends the connection). `socketPeer` is the connection's own peer
// ("-" where the socket tells none).
WebDoorAnswer answerWebUpgrade(int in, int out, const std::vector<std::string>& origins, const Peer& socketPeer,
                               std::chrono::milliseconds patience = kUpgradePatience);
