#pragma once
// How the terminal driver reports bytes (keys, answers) and how its tests
// read them back: two-digit upper-case hex, separated by spaces.

#include <cstdio>
#include <string>
#include <string_view>

inline std::string hex(std::string_view bytes) {
  std::string out;
  char buffer[4];
  for (char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned char>(c));
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return out;
}
