#pragma once
// How the tests run the built program as a network service, and whether it
// can be one yet: until it lists an option in --help, a test of it skips.

#include <filesystem>
#include <string>

#include "load_run.h"

namespace net {

inline const std::string& appBinary() {
  static const std::string path = std::filesystem::canonical(ZANK_APP_BINARY).string();
  return path;
}

// The reason to skip, or empty when the program serves telnet sessions.
inline std::string telnetServiceMissing() {
  if (!commandAvailable("socat")) return "socat is not installed";
  if (!programOffers(appBinary(), "--telnet")) return "zank-app --help lists no --telnet: it cannot serve a socket yet";
  if (!programOffers(appBinary(), "--inbox")) return "zank-app --help lists no --inbox";
  return {};
}

// The command socat forks for each connection.
inline std::string telnetCommand(const std::string& inbox) { return appBinary() + " --telnet --inbox " + inbox; }

}  // namespace net
