#pragma once
// The application file read back: the bytes ApplicationWriter writes, taken
// apart into the role and its answers, or the reason they are not such a
// file. Pure: bytes in, no file system. Lines end at CR LF alone; any other
// byte, a line feed or another control among them, belongs to the answer it
// stands in, as the line editor stores every key but Enter.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/answers.h"
#include "common/role_table.h"

struct AnswerLine {
  FileField line;      // its label (CP437) and the answer it holds
  std::string answer;  // CP437 bytes as typed
};

struct Application {
  Role role;
  std::vector<AnswerLine> lines;  // in the file's order
  Answers answers;
  const std::string& handle() const { return answers[AnswerField::Handle]; }
};

struct ReadApplication {
  std::optional<Application> application;
  std::string damage;  // without an application: why, one line of printable ASCII
};

// The most bytes a file of any role holds: every answer as long as the line
// editor lets it be. A larger file is damaged, so a reader need take no more
// than this and one byte.
std::size_t maxApplicationSize();

// The header's form title names the role; `namedRole`, the role the file's
// name says, must be the same.
ReadApplication readApplication(std::string_view bytes, std::optional<Role> namedRole = std::nullopt);
