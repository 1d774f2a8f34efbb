/*
 * Keeps one table entry per role, giving the look of its form and the layout of its file, and
 * builds from an entry the exact bytes that file should hold. An AnswerField links the two halves:
 * answers are gathered in the order of an entry's rows, looked up by field, and written in the
 * order of its lines, so the two orders may differ. Text stays UTF-8 in the table and becomes
 * CP437 only while the bytes are built. The table is made on first use and then shared read-only.
 */
#pragma once
// What each role's application looks like to the applicant and what its
// file holds, written out as the applicant and the board see them, for the
// tests to hold the program to.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/role_table.h"
#include "console/cp437.h"

// One question of the form, tied by its field to the line that carries the answer in the file.
struct ExpectedRow {
  std::string_view label;  // UTF-8, as the form shows it
  AnswerField field;
};

// One answer line of the file. The prefix includes the padding and the separator, so the answer's
// bytes follow it directly.
struct ExpectedLine {
  std::string_view prefix;  // UTF-8, the line up to its answer
  AnswerField field;
};

// The entries are written with designated initializers, which must follow the order of these
// members; moving a member means moving it in every entry. The views own nothing and rely on the
// string literals behind them.
struct RoleExpectation {
  Role role;
  std::string_view menuLabel;
  // The run oracle recognises a form by finding exactly one of these titles on the screen, case
  // included. No title may therefore be part of another, and "DiSTr0" does not match the menu's
  // "DiSTRo".
  std::string_view formTitle;
  std::string_view shownFileName;
  // The name on disk, compared exactly; the shown name differs from it in letter case.
  std::string_view fileName;
  int firstRow;
  // Also the order in which answers are read: the run oracle gives answer i to rows[i].field and
  // plays as many input lines as there are rows. A field listed twice would keep just the later
  // answer.
  std::vector<ExpectedRow> rows;  // top to bottom from firstRow
  std::uint8_t inputAttr;
  int promptRow;  // 0: no prompt after the answers
  bool sampleNotice;
  int failureRow;  // where a failure raised before the first answer shows
  // The fourth line of the header box, 75 characters like the others, so a longer title takes
  // fewer blanks around it.
  std::string_view headerTitleLine;
  // Empty lines between the header box and the first answer line; each adds two bytes, CR and LF.
  int headerGap;
  // In file order, which need not be the form's: Writer asks WhyJoin before OtherAffiliations but
  // its file has them the other way round.
  std::vector<ExpectedLine> lines;
  // Bytes with every answer empty. For Writer: six header lines of 75 + 2 bytes make 462, a gap of
  // 2 makes 4, and seven lines of 24 + 2 make 182, together 648.
  std::size_t emptyFileSize;
};

// The header box's lines but the fourth, which carries the role's title.
inline constexpr std::string_view kHeaderLine1 =
    "┌──────────────────────────────────────────────────── ──-───  ─-─  ──   ─  ";
inline constexpr std::string_view kHeaderLine2 =
    "│                                                                         ∙";
// The bar at the left is the ASCII one, not the box-drawing bar of the line above; the two encode
// to different bytes, so they can't be swapped.
inline constexpr std::string_view kHeaderLine3 =
    "|                        ───══ ZaNK aPPLiCaTioN ══───                     :";
inline constexpr std::string_view kHeaderLine5 =
    "∙                                                                         │";
inline constexpr std::string_view kHeaderLine6 =
    "· ─   ──  ─-─  ───-── ────────────────────────────────────────────────────┘";

// Entries must stay in the order of Role's values, because the run oracle indexes this table with
// the role's number. The returned reference stays valid for the rest of the run.
inline const std::vector<RoleExpectation>& roleExpectations() {
  using enum AnswerField;
  // The dots in these labels are a different character from the similar dots in the file prefixes
  // below, and each has its own CP437 byte, so text can't be copied from one list to the other.
  static const std::vector<ExpectedRow> kFirstFive = {
      {"HaNDLe", Handle},      {"NaMe", RealName},          {"LoCaTioN", HomeLocation},
      {"aRea·CoDe", AreaCode}, {"FoNe·NuMBa", PhoneNumber},
  };
  // Puts the five shared questions ahead of a role's own: Writer's two make seven rows.
  auto rows = [](std::vector<ExpectedRow> further) {
    std::vector<ExpectedRow> all = kFirstFive;
    all.insert(all.end(), further.begin(), further.end());
    return all;
  };
  // The first five lines of a file whose labels are 21 wide.
  static const std::vector<ExpectedLine> kFirstFiveLines = {
      {"               HaNDLe ─ ", Handle},       {"                 NaMe ─ ", RealName},
      {"             LoCaTioN ─ ", HomeLocation}, {"            aRea∙CoDe ─ ", AreaCode},
      {"           FoNe∙NuMBa ─ ", PhoneNumber},
  };
  // The same for file lines. Modder lists all of its lines itself, since its prefixes are 25
  // characters wide instead of 24.
  auto lines = [](std::vector<ExpectedLine> further) {
    std::vector<ExpectedLine> all = kFirstFiveLines;
    all.insert(all.end(), further.begin(), further.end());
    return all;
  };
  // clang-format off
  static const std::vector<RoleExpectation> kRoles = {
      {.role = Role::Modder, .menuLabel = "MoDDeR", .formTitle = "MoDDeR", .shownFileName = "ZaNK-aPP.MDR",
       .fileName = "ZANK-APP.MDR", .firstRow = 7,
       .rows = rows({{"SoFTWaReS·yoU·MoD·FoR", SoftwareModdedFor}, {"WHy Do·yoU·WaNT·iN", WhyJoin},
                    {"oTHeR·aFFiLiaTioNS", OtherAffiliations}}),
       .inputAttr = 0x08, .promptRow = 19, .sampleNotice = true, .failureRow = 18,
       .headerTitleLine = ":                             ───══ MoDDeR ══───                          |",
       .headerGap = 2,
       .lines = {
           {"                HaNDLe ─ ", Handle},
           {"                  NaMe ─ ", RealName},
           {"              LoCaTioN ─ ", HomeLocation},
           {"             aRea∙CoDe ─ ", AreaCode},
           {"            FoNe∙NuMBa ─ ", PhoneNumber},
           {" SoFTWaReZ∙yoU∙MoD∙FoR ─ ", SoftwareModdedFor},
           {"    oTHeR∙aFFiLiaTioNS ─ ", OtherAffiliations},
           {"       WHy∙yoU∙WaNT∙iN ─ ", WhyJoin},
       },
       .emptyFileSize = 682},
      {.role = Role::Distro, .menuLabel = "DiSTRo", .formTitle = "DiSTr0", .shownFileName = "ZaNK-aPP.DiS",
       .fileName = "ZANK-APP.DIS", .firstRow = 7,
       .rows = rows({{"BoaRD·NuMBa", HomeBoardNumber}, {"BoaRD·NaMe", HomeBoardName}, {"SoFTWaRe", HomeBoardSoftware},
                    {"BoaRD·TyPe", HomeBoardType}, {"oTHeR·aFFiLiaTioNS", OtherAffiliations},
                    {"WHy Do·yoU·WaNT·iN", WhyJoin}}),
       .inputAttr = 0x0F, .promptRow = 19, .sampleNotice = false, .failureRow = 23,
       .headerTitleLine = ":                             ───══ DiSTr0 ══───                          |",
       .headerGap = 1,
       .lines = lines({
           {"          BoaRD∙NuMBa ─ ", HomeBoardNumber},
           {"           BoaRD∙NaMe ─ ", HomeBoardName},
           {"             SoFTWaRe ─ ", HomeBoardSoftware},
           {"           BoaRD∙TyPe ─ ", HomeBoardType},
           {"   oTHeR∙aFFiLiaTioNS ─ ", OtherAffiliations},
           {"      WHy∙yoU∙WaNT∙iN ─ ", WhyJoin},
       }),
       .emptyFileSize = 750},
      {.role = Role::Courier, .menuLabel = "CouRiER", .formTitle = "CouRieR", .shownFileName = "ZaNK-aPP.CuR",
       .fileName = "ZANK-APP.CUR", .firstRow = 6,
       .rows = rows({{"BoaRD·NuMBa", HomeBoardNumber}, {"BoaRD·NaMe", HomeBoardName}, {"SoFTWaRe", HomeBoardSoftware},
                    {"oTHeR·aFFiLiaTioNS", OtherAffiliations}, {"CouRie·CRoSS·STaTeS?", CourierCrossStates},
                    {"CouRie·To·CouNTRieS?", CourierToCountries}, {"CouRie·By·iNTeR─NeT?", CourierByInternet},
                    {"WHy Do·yoU·WaNT·iN", WhyJoin}}),
       .inputAttr = 0x0F, .promptRow = 20, .sampleNotice = false, .failureRow = 23,
       .headerTitleLine = ":                             ───══ CouRieR ══───                         |",
       .headerGap = 1,
       .lines = lines({
           {"          BoaRD∙NuMBa ─ ", HomeBoardNumber},
           {"           BoaRD∙NaMe ─ ", HomeBoardName},
           {"             SoFTWaRe ─ ", HomeBoardSoftware},
           {"   oTHeR∙aFFiLiaTioNS ─ ", OtherAffiliations},
           {"  CouRie∙CRoSS∙STaTeS ─ ", CourierCrossStates},
           {"  CouRie∙To∙CouNTRieS ─ ", CourierToCountries},
           {"  CouRie∙By∙iNTeR-NeT ─ ", CourierByInternet},
           {"      WHy∙yoU∙WaNT∙iN ─ ", WhyJoin},
       }),
       .emptyFileSize = 802},
      {.role = Role::Artist, .menuLabel = "aRTiST", .formTitle = "aRTiST", .shownFileName = "ZaNK-aPP.aRT",
       .fileName = "ZANK-APP.ART", .firstRow = 7,
       .rows = rows({{"WHy Do·yoU·WaNT·iN", WhyJoin}, {"oTHeR·aFFiLiaTioNS", OtherAffiliations}}),
       .inputAttr = 0x0F, .promptRow = 19, .sampleNotice = true, .failureRow = 18,
       .headerTitleLine = ":                             ───══ aRTiST ══───                          |",
       .headerGap = 2,
       .lines = lines({
           {"   oTHeR∙aFFiLiaTioNS ─ ", OtherAffiliations},
           {"      WHy∙yoU∙WaNT∙iN ─ ", WhyJoin},
       }),
       .emptyFileSize = 648},
      {.role = Role::Musician, .menuLabel = "MuSiCIaN", .formTitle = "MuSiCiaN", .shownFileName = "ZaNK-aPP.MuS",
       .fileName = "ZANK-APP.MUS", .firstRow = 7,
       .rows = rows({{"MuSiC·FoRMaT?", MusicFormat}, {"WHy Do·yoU·WaNT·iN", WhyJoin},
                    {"oTHeR·aFFiLiaTioNS", OtherAffiliations}}),
       .inputAttr = 0x08, .promptRow = 0, .sampleNotice = true, .failureRow = 18,
       .headerTitleLine = ":                            ───══ MuSiCiaN ══───                         |",
       .headerGap = 2,
       .lines = lines({
           {"         MuSiC∙FoRMaT ─ ", MusicFormat},
           {"   oTHeR∙aFFiLiaTioNS ─ ", OtherAffiliations},
           {"      WHy∙yoU∙WaNT∙iN ─ ", WhyJoin},
       }),
       .emptyFileSize = 674},
      {.role = Role::Writer, .menuLabel = "WRiTeR", .formTitle = "WRiTeR", .shownFileName = "ZaNK-aPP.WRT",
       .fileName = "ZANK-APP.WRT", .firstRow = 7,
       .rows = rows({{"WHy Do·yoU·WaNT·iN", WhyJoin}, {"oTHeR·aFFiLiaTioNS", OtherAffiliations}}),
       .inputAttr = 0x0F, .promptRow = 19, .sampleNotice = true, .failureRow = 18,
       .headerTitleLine = ":                             ───══ WRiTeR ══───                          |",
       .headerGap = 2,
       .lines = lines({
           {"   oTHeR∙aFFiLiaTioNS ─ ", OtherAffiliations},
           {"      WHy∙yoU∙WaNT∙iN ─ ", WhyJoin},
       }),
       .emptyFileSize = 648},
  };
  // clang-format on
  return kRoles;
}

// The role's file byte for byte, given the stored answer of each field
// (UTF-8); a field not given is empty.
inline std::string expectedFileBytes(const RoleExpectation& role, const std::map<AnswerField, std::string>& stored) {
  std::string file;
  for (std::string_view line :
       {kHeaderLine1, kHeaderLine2, kHeaderLine3, role.headerTitleLine, kHeaderLine5, kHeaderLine6}) {
    // The line end is added after the conversion, as plain CR and LF bytes.
    file += cp437::fromUtf8(line) + "\r\n";
  }
  for (int i = 0; i < role.headerGap; ++i) file += "\r\n";
  for (const ExpectedLine& line : role.lines) {
    // A lookup by field, so the order in which answers were stored doesn't matter, and a field
    // without one still gets its line.
    const auto answer = stored.find(line.field);
    file += cp437::fromUtf8(line.prefix) + (answer == stored.end() ? "" : cp437::fromUtf8(answer->second)) + "\r\n";
  }
  return file;
}
