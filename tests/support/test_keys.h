#pragma once
// Keys the tests press that the program itself never names.

#include "console/key.h"

namespace keys {
inline constexpr Key Tab = Key::character(9);
inline constexpr Key Home = Key::extended(71);
inline constexpr Key F1 = Key::extended(59);
}  // namespace keys
