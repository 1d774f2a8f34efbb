#pragma once
// The six roles an applicant can apply for, one row each: what the role menu
// shows, the form's rows and colours, and the application file's layout.

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "common/colors.h"
#include "common/cp437_text.h"
#include "common/key_prompt.h"

// In menu order, top to bottom.
enum class Role { Modder, Distro, Courier, Artist, Musician, Writer };
inline constexpr int kRoleCount = 6;

// Every answer an application can hold.
enum class AnswerField {
  Handle,
  RealName,
  HomeLocation,
  AreaCode,
  PhoneNumber,
  HomeBoardNumber,
  HomeBoardName,
  HomeBoardSoftware,
  HomeBoardType,
  SoftwareModdedFor,
  MusicFormat,
  CourierCrossStates,
  CourierToCountries,
  CourierByInternet,
  OtherAffiliations,
  WhyJoin,
};
inline constexpr int kAnswerFieldCount = 16;

// One question of a form: its screen row, its label (words joined by the
// dot "·") and the answer it fills.
struct FormField {
  int row;
  Cp437Text label;
  AnswerField field;
};

// One answer line of the application file: its label (words joined by the
// bullet "∙") and the answer written after it.
struct FileField {
  Cp437Text label;
  AnswerField field;
};

// The names (menuLabel, formTitle and the file names) are plain ASCII, the
// same bytes in CP437.
struct RoleInfo {
  Role role;
  // The role in one plain word, as the operator's log, the command run for
  // an application and the inbox listing name it.
  std::string_view word;
  // The role menu.
  std::string_view menuLabel;
  int menuRow;
  std::string_view shownFileName;  // as the upload notice spells it
  std::optional<PromptPlace> afterFormPrompt;
  // The form.
  std::string_view formTitle;
  bool sampleNotice;
  std::span<const FormField> fields;  // screen order, which is the order answers are read
  Color inputColor;
  // The application file.
  std::string_view fileName;  // as it is named on disk
  int headerGap;              // empty lines after the header box
  int fileLabelWidth;         // labels are right-aligned to this width
  std::span<const FileField> fileFields;
};

extern const std::array<RoleInfo, kRoleCount> roleTable;

inline const RoleInfo& roleInfo(Role role) { return roleTable[static_cast<int>(role)]; }
inline std::string_view roleName(Role role) { return roleInfo(role).word; }
