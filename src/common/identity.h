#pragma once
// Who made the program and what it is called.

#include <string_view>

// The title line under the title screen's frame: name and version.
inline constexpr std::string_view programTitle = "ZaPP - ZaNK aPPLiCaToR v1.0";
// The name alone, as the form frame letters it in half blocks.
inline constexpr std::string_view programShortTitle = "ZaPP";
inline constexpr std::string_view authorHandle = "skRaTCHBoX";

static_assert(programTitle.size() <= 34);
static_assert(authorHandle.size() <= 15);
