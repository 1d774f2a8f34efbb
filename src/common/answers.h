#pragma once
// All answers of one application as typed (CP437 bytes). A run fills only the
// chosen role's fields; the others stay empty.

#include <array>
#include <cstddef>
#include <string>

#include "common/role_table.h"

// The most bytes an answer holds: as many as the line editor keeps.
inline constexpr std::size_t kAnswerLength = 255;

class Answers {
 public:
  std::string& operator[](AnswerField field) { return values_[static_cast<int>(field)]; }
  const std::string& operator[](AnswerField field) const { return values_[static_cast<int>(field)]; }

 private:
  std::array<std::string, kAnswerFieldCount> values_;
};
