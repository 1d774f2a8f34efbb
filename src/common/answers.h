#pragma once
// All answers of one application as typed (CP437 bytes). A run fills only the
// chosen role's fields; the others stay empty.

#include <array>
#include <string>

#include "common/role_table.h"

class Answers {
 public:
  std::string& operator[](AnswerField field) { return values_[static_cast<int>(field)]; }
  const std::string& operator[](AnswerField field) const { return values_[static_cast<int>(field)]; }

 private:
  std::array<std::string, kAnswerFieldCount> values_;
};
