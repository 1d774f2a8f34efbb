#pragma once
// The application file: a six-line header box naming the group and the role,
// empty lines, then one line per answer with its label right-aligned and the
// answer as typed. CP437, CR LF after every line.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/answers.h"
#include "common/role_table.h"
#include "console/output_file.h"

namespace ApplicationWriter {

// Opens the role's file before the first answer is read, so a file that
// cannot be made ends the run before anything is typed. An earlier file of
// that name keeps its content until write() has finished.
void create(OutputFile& file, Role role);

// The whole content at once, after the last answer; the finished file then
// takes its name as the last step.
void write(OutputFile& file, Role role, const Answers& answers);

// The layout, which the reader holds a file to: the header box's six lines
// for a form title (CP437, without line ends), and an answer line's start,
// its label right-aligned to the file's label width, then the dash.
std::array<std::string, 6> headerBox(std::string_view formTitle);
std::string fieldPrefix(const FileField& line, int labelWidth);

// The bytes of a file of `info`'s role whose every answer is `answerLength`
// long, from the layout's widths alone, without making one.
std::size_t fileLength(const RoleInfo& info, std::size_t answerLength);

}  // namespace ApplicationWriter
