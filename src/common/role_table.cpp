/*
 * Builds the role table while compiling. Each answer has its labels in one place, in a screen and
 * a file spelling; the templates put the five common answers before a role's own list and attach
 * the labels, giving one array for each form and each file. The role rows hold spans over those
 * arrays, and the finished table is copied into roleTable, through which roleInfo finds a role by
 * its number. The order of rows and labels therefore has to follow the enums.
 */
#include "common/role_table.h"

namespace {

using enum AnswerField;

// Each answer's label on the form and in the file. The file spells some of
// them its own way (a Z, no "?", no "Do", an ASCII hyphen).
struct AnswerLabels {
  Cp437Text onScreen;
  // Not interchangeable with the screen label even where both look alike: the dot "·" and the
  // bullet "∙" are different CP437 bytes, and fieldPrefix puts this one into the file.
  Cp437Text inFile;
};

// Indexed by AnswerField.
constexpr std::array<AnswerLabels, kAnswerFieldCount> kLabels = {{
    {"HaNDLe", "HaNDLe"},
    {"NaMe", "NaMe"},
    {"LoCaTioN", "LoCaTioN"},
    {"aRea·CoDe", "aRea∙CoDe"},
    {"FoNe·NuMBa", "FoNe∙NuMBa"},
    {"BoaRD·NuMBa", "BoaRD∙NuMBa"},
    {"BoaRD·NaMe", "BoaRD∙NaMe"},
    {"SoFTWaRe", "SoFTWaRe"},
    {"BoaRD·TyPe", "BoaRD∙TyPe"},
    {"SoFTWaReS·yoU·MoD·FoR", "SoFTWaReZ∙yoU∙MoD∙FoR"},
    {"MuSiC·FoRMaT?", "MuSiC∙FoRMaT"},
    {"CouRie·CRoSS·STaTeS?", "CouRie∙CRoSS∙STaTeS"},
    {"CouRie·To·CouNTRieS?", "CouRie∙To∙CouNTRieS"},
    {"CouRie·By·iNTeR─NeT?", "CouRie∙By∙iNTeR-NeT"},
    {"oTHeR·aFFiLiaTioNS", "oTHeR∙aFFiLiaTioNS"},
    {"WHy Do·yoU·WaNT·iN", "WHy∙yoU∙WaNT∙iN"},
}};

// The enum's number is the index, so a new AnswerField needs its labels at the same position:
// OtherAffiliations is 14 and takes the fifteenth entry. A row left out at the end would still
// compile, with empty labels.
constexpr const AnswerLabels& labelsOf(AnswerField field) { return kLabels[static_cast<int>(field)]; }

// Every form and every file opens with these five.
constexpr std::array kCommonFields{Handle, RealName, HomeLocation, AreaCode, PhoneNumber};

// N comes from the array passed in, so the result's size is known while compiling: the modder's
// three further answers give eight fields.
template <std::size_t N>
constexpr std::array<AnswerField, kCommonFields.size() + N> afterCommonFields(std::array<AnswerField, N> further) {
  std::array<AnswerField, kCommonFields.size() + N> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Indexes 0 to 4 take the common fields; index 5 takes further[0].
    fields[i] = i < kCommonFields.size() ? kCommonFields[i] : further[i - kCommonFields.size()];
  }
  return fields;
}

// A form's rows run on without a gap from its first row.
template <std::size_t N>
constexpr auto formFields(int firstRow, std::array<AnswerField, N> further) {
  const auto fields = afterCommonFields(further);
  std::array<FormField, kCommonFields.size() + N> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With first row 7 the distro form's 11 questions fill rows 7 to 17. A question added to a
    // form moves its end down, towards the row of the prompt.
    rows[i] = FormField{firstRow + static_cast<int>(i), labelsOf(fields[i]).onScreen, fields[i]};
  }
  return rows;
}

// A role's fileLabelWidth must be no smaller than its longest label here, because fieldPrefix
// makes the difference a count of spaces. The modder's longest label has 21 characters and its
// width is 22, which leaves one space before it.
template <std::size_t N>
constexpr auto fileFields(std::array<AnswerField, N> further) {
  const auto fields = afterCommonFields(further);
  std::array<FileField, kCommonFields.size() + N> lines{};
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = FileField{labelsOf(fields[i]).inFile, fields[i]};
  return lines;
}

// A named constant of static storage, as the forms and files below are, because RoleInfo holds
// only a span over it. The order here is the order of the questions; it may differ from the
// file's, since each answer is stored and fetched by its field.
constexpr auto kModderForm = formFields(7, std::array{SoftwareModdedFor, WhyJoin, OtherAffiliations});
constexpr auto kDistroForm = formFields(
    7, std::array{HomeBoardNumber, HomeBoardName, HomeBoardSoftware, HomeBoardType, OtherAffiliations, WhyJoin});
// Thirteen questions from row 6 end on row 18, so this form pairs with the prompt on row 20.
constexpr auto kCourierForm =
    formFields(6, std::array{HomeBoardNumber, HomeBoardName, HomeBoardSoftware, OtherAffiliations, CourierCrossStates,
                             CourierToCountries, CourierByInternet, WhyJoin});
constexpr auto kArtistForm = formFields(7, std::array{WhyJoin, OtherAffiliations});
constexpr auto kMusicianForm = formFields(7, std::array{MusicFormat, WhyJoin, OtherAffiliations});
constexpr auto kWriterForm = formFields(7, std::array{WhyJoin, OtherAffiliations});

// In the file the role's own answers come first, then the affiliations, and
// why the applicant wants in always last.
constexpr auto kModderFile = fileFields(std::array{SoftwareModdedFor, OtherAffiliations, WhyJoin});
constexpr auto kDistroFile = fileFields(
    std::array{HomeBoardNumber, HomeBoardName, HomeBoardSoftware, HomeBoardType, OtherAffiliations, WhyJoin});
// The affiliations stand before the three courier questions here, as they do on the form.
constexpr auto kCourierFile =
    fileFields(std::array{HomeBoardNumber, HomeBoardName, HomeBoardSoftware, OtherAffiliations, CourierCrossStates,
                          CourierToCountries, CourierByInternet, WhyJoin});
constexpr auto kArtistFile = fileFields(std::array{OtherAffiliations, WhyJoin});
constexpr auto kMusicianFile = fileFields(std::array{MusicFormat, OtherAffiliations, WhyJoin});
constexpr auto kWriterFile = fileFields(std::array{OtherAffiliations, WhyJoin});

// Below the form's last row.
constexpr PromptPlace kPromptOnRow19 = KeyPrompt::redAt(19, 31);
// KeyPrompt::run leaves the cursor one row further down, here on row 21.
constexpr PromptPlace kPromptOnRow20 = KeyPrompt::redAt(20, 31);

// Kept as a table, one row per role.
// clang-format off
constexpr std::array<RoleInfo, kRoleCount> kRoles = {{
    {.role = Role::Modder, .word = "modder", .menuLabel = "MoDDeR", .menuRow = 10, .shownFileName = "ZaNK-aPP.MDR",
     .afterFormPrompt = kPromptOnRow19, .formTitle = "MoDDeR", .sampleNotice = true, .fields = kModderForm,
     .inputColor = kDarkGrey, .fileName = "ZANK-APP.MDR", .headerGap = 2, .fileLabelWidth = 22, .fileFields = kModderFile},
    {.role = Role::Distro, .word = "distro", .menuLabel = "DiSTRo", .menuRow = 11, .shownFileName = "ZaNK-aPP.DiS",
     .afterFormPrompt = kPromptOnRow19, .formTitle = "DiSTr0", .sampleNotice = false, .fields = kDistroForm,
     .inputColor = kWhite, .fileName = "ZANK-APP.DIS", .headerGap = 1, .fileLabelWidth = 21, .fileFields = kDistroFile},
    {.role = Role::Courier, .word = "courier", .menuLabel = "CouRiER", .menuRow = 12, .shownFileName = "ZaNK-aPP.CuR",
     .afterFormPrompt = kPromptOnRow20, .formTitle = "CouRieR", .sampleNotice = false, .fields = kCourierForm,
     .inputColor = kWhite, .fileName = "ZANK-APP.CUR", .headerGap = 1, .fileLabelWidth = 21, .fileFields = kCourierFile},
    {.role = Role::Artist, .word = "artist", .menuLabel = "aRTiST", .menuRow = 13, .shownFileName = "ZaNK-aPP.aRT",
     .afterFormPrompt = kPromptOnRow19, .formTitle = "aRTiST", .sampleNotice = true, .fields = kArtistForm,
     .inputColor = kWhite, .fileName = "ZANK-APP.ART", .headerGap = 2, .fileLabelWidth = 21, .fileFields = kArtistFile},
    {.role = Role::Musician, .word = "musician", .menuLabel = "MuSiCIaN", .menuRow = 14, .shownFileName = "ZaNK-aPP.MuS",
     .afterFormPrompt = std::nullopt, .formTitle = "MuSiCiaN", .sampleNotice = true, .fields = kMusicianForm,
     .inputColor = kDarkGrey, .fileName = "ZANK-APP.MUS", .headerGap = 2, .fileLabelWidth = 21, .fileFields = kMusicianFile},
    {.role = Role::Writer, .word = "writer", .menuLabel = "WRiTeR", .menuRow = 15, .shownFileName = "ZaNK-aPP.WRT",
     .afterFormPrompt = kPromptOnRow19, .formTitle = "WRiTeR", .sampleNotice = true, .fields = kWriterForm,
     .inputColor = kWhite, .fileName = "ZANK-APP.WRT", .headerGap = 2, .fileLabelWidth = 21, .fileFields = kWriterFile},
}};
// clang-format on

constexpr bool namesArePlainAscii() {
  for (const RoleInfo& info : kRoles) {
    // These names are string_views whose bytes go out as written, without the conversion that
    // Cp437Text gives the labels; formTitle, for one, is joined straight into the header box. A
    // character beyond ASCII would end up as its UTF-8 bytes.
    for (std::string_view name : {info.word, info.menuLabel, info.shownFileName, info.formTitle, info.fileName}) {
      if (!plainAscii(name)) return false;
    }
  }
  return true;
}
// Checked while compiling, so a name that breaks the rule stops the build.
static_assert(namesArePlainAscii());

}  // namespace

// The extern declaration in the header gives this const its external linkage; the constants above
// stay private to this file. The copied spans still point at the form and file arrays above, which
// live as long as the program. roleInfo indexes by the enum's number, so the rows must stay in
// Role's order: Artist is 3 and finds the fourth row.
const std::array<RoleInfo, kRoleCount> roleTable = kRoles;
