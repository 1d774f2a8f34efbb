#include "appfile/application_writer.h"

#include <array>
#include <initializer_list>
#include <string>

#include "console/cp437.h"

namespace ApplicationWriter {
namespace {

std::string repeated(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

std::string spaces(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

// The parts one after the other. (A chain of string additions here trips a
// false overlap warning in GCC 12's optimiser.)
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// Six lines of 75 characters. The title line keeps its length whatever the
// title's: it grows right from a fixed start and gives up one column on the
// left for every second character beyond six.
std::array<std::string, 6> headerBox(std::string_view formTitle) {
  const int titleLength = static_cast<int>(cp437::fromUtf8(formTitle).size());
  const int before = 29 - (titleLength - 6) / 2;
  const int after = 75 - 2 - before - 12 - titleLength;
  return {
      joined({"┌", repeated("─", 52), " ──-───  ─-─  ──   ─  "}),
      joined({"│", spaces(73), "∙"}),
      joined({"|", spaces(24), "───══ ZaNK aPPLiCaTioN ══───", spaces(21), ":"}),
      joined({":", spaces(before), "───══ ", formTitle, " ══───", spaces(after), "|"}),
      joined({"∙", spaces(73), "│"}),
      joined({"· ─   ──  ─-─  ───-── ", repeated("─", 52), "┘"}),
  };
}

// The label right-aligned to the file's label width, then the dash.
std::string fieldPrefix(const FileField& line, int labelWidth) {
  const std::string label = cp437::fromUtf8(line.label);
  return spaces(labelWidth - static_cast<int>(label.size())) + label + cp437::fromUtf8(" ─ ");
}

}  // namespace

void create(OutputFile& file, Role role) { file.create(roleInfo(role).fileName); }

void write(OutputFile& file, Role role, const Answers& answers) {
  const RoleInfo& info = roleInfo(role);
  for (const std::string& line : headerBox(info.formTitle)) {
    file.writeText(cp437::fromUtf8(line));
    file.endLine();
  }
  for (int i = 0; i < info.headerGap; ++i) file.endLine();
  for (const FileField& line : info.fileFields) {
    file.writeText(fieldPrefix(line, info.fileLabelWidth) + answers[line.field]);
    file.endLine();
  }
  file.commit();
}

}  // namespace ApplicationWriter
