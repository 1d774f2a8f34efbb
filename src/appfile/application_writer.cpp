#include "appfile/application_writer.h"

#include <array>
#include <initializer_list>
#include <string>

#include "common/cp437_text.h"

namespace ApplicationWriter {
namespace {

constexpr char kRule = Cp437Text::glyph("─");
constexpr Cp437Text kTopLeft = "┌";
constexpr Cp437Text kTopRight = " ──-───  ─-─  ──   ─  ";
constexpr Cp437Text kSide = "│";
constexpr Cp437Text kBullet = "∙";
constexpr Cp437Text kGroupLine = "───══ ZaNK aPPLiCaTioN ══───";
constexpr Cp437Text kTitleOpen = "───══ ";
constexpr Cp437Text kTitleClose = " ══───";
constexpr Cp437Text kBottomLeft = "· ─   ──  ─-─  ───-── ";
constexpr Cp437Text kBottomRight = "┘";
constexpr Cp437Text kLabelDash = " ─ ";
constexpr std::size_t kBoxWidth = 75;  // every line of the header box

std::string rule(int count) { return std::string(static_cast<std::size_t>(count), kRule); }

std::string spaces(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

// The parts one after the other. (A chain of string additions here trips a
// false overlap warning in GCC 12's optimiser.)
std::string joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);  // one allocation, not one per doubling
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

// Six lines of kBoxWidth characters. The title line keeps its length
// whatever the title's: it grows right from a fixed start and gives up one
// column on the left for every second character beyond six.
std::array<std::string, 6> headerBox(std::string_view formTitle) {
  const int titleLength = static_cast<int>(formTitle.size());
  const int before = 29 - (titleLength - 6) / 2;
  const int after = static_cast<int>(kBoxWidth) - 2 - before - 12 - titleLength;
  return {
      joined({kTopLeft.view(), rule(52), kTopRight.view()}),
      joined({kSide.view(), spaces(73), kBullet.view()}),
      joined({"|", spaces(24), kGroupLine.view(), spaces(21), ":"}),
      joined({":", spaces(before), kTitleOpen.view(), formTitle, kTitleClose.view(), spaces(after), "|"}),
      joined({kBullet.view(), spaces(73), kSide.view()}),
      joined({kBottomLeft.view(), rule(52), kBottomRight.view()}),
  };
}

std::string fieldPrefix(const FileField& line, int labelWidth) {
  const std::string_view label = line.label.view();
  return joined({spaces(labelWidth - static_cast<int>(label.size())), label, kLabelDash.view()});
}

std::size_t fileLength(const RoleInfo& info, std::size_t answerLength) {
  constexpr std::size_t kLineEnd = 2;
  std::size_t size = 6 * (kBoxWidth + kLineEnd) + static_cast<std::size_t>(info.headerGap) * kLineEnd;
  // A label is right-aligned to the width, so every answer line starts alike.
  const std::size_t prefix = static_cast<std::size_t>(info.fileLabelWidth) + kLabelDash.view().size();
  return size + info.fileFields.size() * (prefix + answerLength + kLineEnd);
}

void create(OutputFile& file, Role role) { file.create(roleInfo(role).fileName); }

void write(OutputFile& file, Role role, const Answers& answers) {
  const RoleInfo& info = roleInfo(role);
  for (const std::string& line : headerBox(info.formTitle)) {
    file.writeText(line);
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
