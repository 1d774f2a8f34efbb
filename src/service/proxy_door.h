#pragma once
// A session behind a balancer (--proxy-protocol): the connection starts with
// the balancer's PROXY header, which names the applicant. It is read before
// anything of the session happens, exactly as long as it is, so that what
// follows is the applicant's telnet untouched; only a trusted balancer's is
// taken, and only within a few seconds.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/command_line.h"
#include "service/session_log.h"
#include "service/session_report.h"

struct ProxyDoor {
  // Pass: the session goes on, for `peer`. HealthCheck: the balancer's own
  // connection, a LOCAL header and then the end: nothing to serve or log.
  // Refused: no valid header, an untrusted peer's, or one too slow.
  enum class Verdict { Pass, HealthCheck, Refused };
  Verdict verdict = Verdict::Refused;
  Peer peer;
  std::string via;  // Pass: the balancer's address, "-" where the header named no client
  std::string why;  // Refused: one line
};

// How long the whole header may take to arrive.
inline constexpr std::chrono::seconds kProxyHeaderPatience{5};
// How long a LOCAL header's end of input may take to show it is a health
// check: a balancer closes its check at once.
inline constexpr std::chrono::seconds kHealthCheckPatience{2};

// Reads the header on `fd`, whose peer is `socketPeer`.
ProxyDoor readProxyHeader(int fd, const Peer& socketPeer, const std::vector<std::string>& trusted);

// For serve: nothing when the session goes on, the report then naming the
// applicant and the balancer (via); else its exit status, a refusal logged
// in one line with the socket's peer.
std::optional<int> passProxyDoor(int fd, const CommandLine& line, SessionReport& report);
