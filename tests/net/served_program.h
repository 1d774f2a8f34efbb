#pragma once
// How the tests run the built program as a network service.

#include <filesystem>
#include <string>

#include "load_run.h"

namespace net {

inline const std::string& appBinary() {
  static const std::string path = std::filesystem::canonical(ZANK_APP_BINARY).string();
  return path;
}

// The reason to skip, or empty when socat can serve the program.
inline std::string telnetServiceMissing() { return commandAvailable("socat") ? std::string{} : "socat is not installed"; }

// The command socat forks for each connection.
inline std::string telnetCommand(const std::string& inbox) { return appBinary() + " --telnet --inbox " + inbox; }

}  // namespace net
