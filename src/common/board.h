#pragma once
// The group's headquarters board, named by the about message and the upload
// notice. The number is a fictional one.

#include <string_view>

#include "common/cp437_text.h"

inline constexpr std::string_view boardShortName = "dpl";               // initials, 3
inline constexpr std::string_view boardName = "DuSTY PiXeL's LaiR";     // 18
inline constexpr std::string_view boardNumber = "214 555 0142";         // 3 3 4 digits

static_assert(boardShortName.size() == 3);
static_assert(boardName.size() == 18);
static_assert(boardNumber.size() == 12);
static_assert(plainAscii(boardShortName) && plainAscii(boardName) && plainAscii(boardNumber));
