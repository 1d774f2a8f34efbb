#pragma once
// The last screen of every run: who made the program, and the greetings.

#include <array>
#include <string_view>
#include <vector>

#include "common/cp437_text.h"
#include "common/identity.h"
#include "console/console.h"

namespace CreditsScreen {

// The coder (row 4), the ANSI artist (row 5) and two more (rows 6 and 7),
// each from column 33, so at most 48 characters.
inline constexpr std::array<std::string_view, 4> creditLines = {
    authorHandle,
    "LiMe GHouL",
    "DuSTY PiXeL",
    "THe WHoLe ZaNK KReW",
};
// Greeted groups, written one right after the other from column 7 on row 10:
// at most 74 characters in all, each name without spaces.
inline constexpr std::array<std::string_view, 10> greetList = {
    "SPuDNiK", "GLuMP", "HaZeLNuT", "WoMBaTZ", "QuiRK", "FeRRiTe", "oRBiT9", "MuNGo", "TRiCKLe", "BLiMP",
};

namespace detail {
// Shading goes by character, so the names are plain ASCII: one byte a cell.
constexpr bool fitsTheScreen() {
  for (std::string_view name : creditLines) {
    if (!plainAscii(name)) return false;
    if (name.empty() || name.size() > 48 || name.front() == ' ' || name.back() == ' ') return false;
    if (name.find("  ") != std::string_view::npos) return false;
  }
  std::size_t total = 0;
  for (std::string_view name : greetList) {
    if (!plainAscii(name)) return false;
    if (name.empty() || name.find(' ') != std::string_view::npos) return false;
    total += name.size();
  }
  return total <= 74;
}
}  // namespace detail
static_assert(detail::fitsTheScreen());

// Word shading: the first character white (15), the next length/3 (rounded)
// light grey (7), the rest dark grey (8). Spaces separate words and get 0.
std::vector<int> wordShades(std::string_view text);

// Clears the screen and draws the credits; returns at once, with the cursor
// at row 11, column 1. The caller ends the run.
void draw(Console& console);

}  // namespace CreditsScreen
