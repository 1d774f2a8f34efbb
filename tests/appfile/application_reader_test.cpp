#include "appfile/application_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "appfile/application_writer.h"
#include "console/cp437.h"
#include "console/output_file.h"
#include "support/role_expectations.h"
#include "support/role_run.h"
#include "support/temp_directory.h"

namespace {

using enum AnswerField;

// The bytes the writer leaves for `role` with `answers`.
std::string writtenFile(Role role, const Answers& answers) {
  // A directory for each call keeps one role's file from meeting another's; the bytes are read
  // back from disk, as the writer left them.
  TempDirectory directory;
  OutputFile file(directory.path());
  ApplicationWriter::create(file, role);
  ApplicationWriter::write(file, role, answers);
  return readFile(directory.file(roleInfo(role).fileName));
}

// Every answer of the role's file set by `answerOf`.
template <typename AnswerOf>
Answers answersOf(Role role, AnswerOf answerOf) {
  // Only the fields in this role's file are set, so a test may compare just those.
  Answers answers;
  for (const FileField& line : roleInfo(role).fileFields) answers[line.field] = answerOf(line.field);
  return answers;
}

// all_of is true for an empty range, so the emptiness check is what catches a refusal that gives
// no reason.
bool printableAscii(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The reason can quote bytes from the file, so it is checked for control codes as well as for its
// wording.
void expectDamaged(const ReadApplication& read, std::string_view reason) {
  EXPECT_FALSE(read.application.has_value());
  EXPECT_EQ(read.damage, reason);
  EXPECT_TRUE(printableAscii(read.damage)) << read.damage;
}

// What an applicant can leave in an answer: the line editor keeps every
// key but Enter, so line feeds and other control codes too.
struct AnswerSet {
  const char* name;
  // A plain function pointer, so the lambdas in the table can capture nothing; the field lets a
  // set give each line a different answer.
  std::string (*answerOf)(AnswerField);
};

// The NUL is added as a counted string because one inside a literal would end it there. The
// field's number at the end shows up answers that changed places.
std::string controlsAnswer(AnswerField field) {
  // A line feed and a forged answer line after it, an escape sequence,
  // NUL, a tab, DEL, and each field's own number.
  return "a\x01\x02\x1f\n" + cp437::fromUtf8("                HaNDLe ─ forged") + "\x1b[2J\t" + std::string(1, '\0') +
         "\x7f#" + std::to_string(static_cast<int>(field));
}

const AnswerSet kAnswerSets[] = {
    {"empty", [](AnswerField) { return std::string(); }},
    {"plain", [](AnswerField field) { return "answer " + std::to_string(static_cast<int>(field)) + "  "; }},
    {"controls", controlsAnswer},
    {"0xFF and high glyphs", [](AnswerField) { return std::string("\xff\xff") + cp437::fromUtf8("½ José ─ █▓") + "\xff"; }},
    {"a dash and a label in it", [](AnswerField) { return cp437::fromUtf8(" ─ HaNDLe ─ ─ "); }},
    {"longest",
     [](AnswerField field) {
       std::string text(kAnswerLength, static_cast<char>('A' + static_cast<int>(field)));
       text[7] = '\n';
       return text;
     }},
};

TEST(ApplicationReader, EveryRolesFileReadsBackToItsAnswers) {
  for (const RoleInfo& info : roleTable) {
    for (const AnswerSet& set : kAnswerSets) {
      SCOPED_TRACE(std::string(info.formTitle) + ", " + set.name);
      const Answers answers = answersOf(info.role, set.answerOf);
      const std::string bytes = writtenFile(info.role, answers);
      // Without a name the role must come from the header alone; with one, the two have to agree.
      for (const std::optional<Role> named : {std::optional<Role>(), std::optional<Role>(info.role)}) {
        const ReadApplication read = readApplication(bytes, named);
        // ASSERT, not EXPECT: the next line dereferences the optional.
        ASSERT_TRUE(read.application.has_value()) << read.damage;
        const Application& application = *read.application;
        EXPECT_EQ(application.role, info.role);
        EXPECT_EQ(application.handle(), answers[Handle]);
        // The loop indexes application.lines by the role's fields, so a differing count has to
        // stop the test here.
        ASSERT_EQ(application.lines.size(), info.fileFields.size());
        for (std::size_t i = 0; i < info.fileFields.size(); ++i) {
          const FileField& expected = info.fileFields[i];
          EXPECT_EQ(application.lines[i].line.field, expected.field);
          EXPECT_EQ(application.lines[i].line.label.view(), expected.label.view());
          // Each answer is checked in both places the reader keeps it: in file order here, and by
          // field below.
          EXPECT_EQ(application.lines[i].answer, answers[expected.field]);
          EXPECT_EQ(application.answers[expected.field], answers[expected.field]);
        }
      }
    }
  }
}

// The layout as the tests spell it out, apart from the writer's own code.
TEST(ApplicationReader, ReadsTheFilesTheTestsSpellOut) {
  for (const RoleExpectation& role : roleExpectations()) {
    SCOPED_TRACE(role.formTitle);
    // The expectation takes UTF-8 text, but the reader returns the file's CP437 bytes, hence the
    // conversion in the last check.
    const ReadApplication read = readApplication(expectedFileBytes(role, {{Handle, "Glitch"}, {WhyJoin, "½ ─ why"}}));
    ASSERT_TRUE(read.application.has_value()) << read.damage;
    EXPECT_EQ(read.application->role, role.role);
    EXPECT_EQ(read.application->handle(), "Glitch");
    EXPECT_EQ(read.application->answers[WhyJoin], cp437::fromUtf8("½ ─ why"));
  }
}

// The bound is the largest file the writer can make, not a guess: a file
// of any role with every answer at the editor's capacity fits, the largest
// exactly.
TEST(ApplicationReader, TheSizeBoundIsTheLargestApplication) {
  std::size_t largest = 0;
  for (const RoleInfo& info : roleTable) {
    const std::string bytes =
        writtenFile(info.role, answersOf(info.role, [](AnswerField) { return std::string(kAnswerLength, 'x'); }));
    EXPECT_TRUE(readApplication(bytes).application.has_value()) << info.formTitle;
    largest = std::max(largest, bytes.size());
  }
  EXPECT_EQ(maxApplicationSize(), largest);
}

// The length the layout's widths give is that of the file written, for
// every role's title and labels and any length of answers.
TEST(ApplicationReader, TheLayoutGivesTheWrittenLength) {
  for (const RoleInfo& info : roleTable) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{40}, kAnswerLength}) {
      const std::string bytes =
          writtenFile(info.role, answersOf(info.role, [&](AnswerField) { return std::string(length, 'x'); }));
      EXPECT_EQ(ApplicationWriter::fileLength(info, length), bytes.size()) << info.formTitle << ", answers of " << length;
    }
  }
}

std::string artistFile() {
  return writtenFile(Role::Artist, answersOf(Role::Artist, [](AnswerField field) {
                       return field == Handle ? std::string("Glitch") : std::string("some answer");
                     }));
}

// Changes the first match only. A missing `from` fails the test, since an unchanged file would
// make the case check nothing.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Erasing one byte at the match removes the CR and keeps the LF.
std::string lfOnly(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// An artist's file: six lines of header, two empty ones, then HaNDLe on
// line 9 and six more answers to line 15.
TEST(ApplicationReader, ADamagedFileGivesItsReason) {
  const std::string good = artistFile();
  const std::string lastLine = cp437::fromUtf8("      WHy∙yoU∙WaNT∙iN ─ some answer\r\n");
  ASSERT_TRUE(good.ends_with(lastLine));
  const std::string titleLine = cp437::fromUtf8(":                             ───══ aRTiST ══───                          |");
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"empty", "", "empty"},
      {"cut after a whole line", good.substr(0, good.size() - lastLine.size()), "cut short after line 14"},
      {"cut inside the last line", good.substr(0, good.size() - 5), "cut short: line 15 has no line end"},
      {"cut between CR and LF", good.substr(0, good.size() - 1), "cut short: line 15 has no line end"},
      {"cut in the header", good.substr(0, 200), "cut short: line 3 has no line end"},
      {"no header at all", "HaNDLe - Glitch\r\n", "line 1 is not the header box's"},
      {"a changed header line", replaced(good, cp437::fromUtf8("ZaNK aPPLiCaTioN"), "ZaNK aPPLiCaTioX"),
       "line 3 is not the header box's"},
      {"an unknown form title", replaced(good, "aRTiST ", "PaiNTR "), "unknown form title \"PaiNTR\""},
      {"a title quoted safely", replaced(good, "aRTiST", std::string("\x1b[2J\n\xff", 6)),
       "unknown form title \"?[2J??\""},
      {"a known title out of place", replaced(good, titleLine, ":" + titleLine.substr(2)),
       "line 4 is not laid out as the header's"},
      {"a title line with no frame", replaced(good, titleLine, std::string(75, ' ')), "line 4 frames no form title"},
      {"text in the gap", replaced(good, "\r\n\r\n\r\n", "\r\n\r\nx\r\n"), "line 8 is not the empty line after the header"},
      {"a gap too short", replaced(good, "\r\n\r\n\r\n", "\r\n\r\n"), "line 8 is not the empty line after the header"},
      {"a wrong label", replaced(good, "HaNDLe", "HaNDLZ"), "line 9 is not the HaNDLe line"},
      {"a label out of line", replaced(good, "   HaNDLe", "  HaNDLe "), "line 9 is not the HaNDLe line"},
      {"answers swapped", replaced(good, "NaMe", "HaNDLe"), "line 10 is not the NaMe line"},
      {"an empty line after", good + "\r\n", "1 line after the last answer"},
      {"two lines after", good + "more\r\nand more\r\n", "2 lines after the last answer"},
      {"bytes without a line end after", good + "x", "1 line after the last answer"},
      {"LF line ends", lfOnly(good), "line 1 ends in LF alone, not CR LF"},
      {"one LF line end in the header", replaced(good, cp437::fromUtf8("∙\r\n"), cp437::fromUtf8("∙\n")),
       "line 2 ends in LF alone, not CR LF"},
      {"an answer longer than the editor takes",
       replaced(good, "Glitch", std::string(kAnswerLength + 1, 'x')), "line 9 holds more than an answer can"},
      {"larger than any application", good + std::string(maxApplicationSize(), 'x'), "larger than any application"},
      {"a huge file", std::string(8 << 20, '\n'), "larger than any application"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectDamaged(readApplication(c.bytes), c.reason);
  }
}

TEST(ApplicationReader, TheNameAndTheHeaderMustNameOneRole) {
  const std::string good = artistFile();
  EXPECT_TRUE(readApplication(good, Role::Artist).application.has_value());
  expectDamaged(readApplication(good, Role::Courier), "the header's title is aRTiST, the name's file is ZANK-APP.CUR");
}

// Every byte outside the answers is the layout's: any one changed damages
// the file, with a reason; any one changed inside an answer is read as
// that answer.
TEST(ApplicationReader, EveryByteOutsideTheAnswersCounts) {
  for (const RoleInfo& info : roleTable) {
    SCOPED_TRACE(info.formTitle);
    const Answers answers = answersOf(info.role, [](AnswerField) { return std::string("ab"); });
    const std::string good = writtenFile(info.role, answers);
    // Where the answers stand: the answer lines close the file, each
    // ending in "ab\r\n" (no label or dash holds "ab").
    std::size_t answerLines = 0;
    for (const FileField& field : info.fileFields) {
      // The 4 is the length of "ab\r\n". Summed over the fields, this gives the distance from the
      // end of the file back to the first answer line.
      answerLines += ApplicationWriter::fieldPrefix(field, info.fileLabelWidth).size() + 4;
    }
    std::vector<bool> inAnswer(good.size(), false);
    // Starting at the first answer line leaves the header out of the search.
    for (std::size_t at = good.size() - answerLines; at + 4 <= good.size(); ++at) {
      if (good.compare(at, 4, "ab\r\n") == 0) inAnswer[at] = inAnswer[at + 1] = true;
    }
    // Two bytes for each field, no more and no fewer: a stray match in a label would put layout
    // bytes among the answers.
    ASSERT_EQ(std::count(inAnswer.begin(), inAnswer.end(), true), static_cast<long>(info.fileFields.size() * 2));
    for (std::size_t at = 0; at < good.size(); ++at) {
      std::string changed = good;
      // The layout must hold no 'X' of its own, since overwriting one with itself would leave the
      // file good and fail the check below.
      changed[at] = 'X';
      const ReadApplication read = readApplication(changed, info.role);
      if (inAnswer[at]) {
        ASSERT_TRUE(read.application.has_value()) << "byte " << at << ": " << read.damage;
      } else {
        ASSERT_FALSE(read.application.has_value()) << "byte " << at;
        ASSERT_TRUE(printableAscii(read.damage)) << read.damage;
      }
    }
    // And every file cut short of its end is damaged.
    for (std::size_t size = 0; size < good.size(); ++size) {
      // Sizes run from 0 to one byte short of the whole, so the last cut loses only the final LF.
      const ReadApplication read = readApplication(std::string_view(good).substr(0, size), info.role);
      ASSERT_FALSE(read.application.has_value()) << "cut to " << size;
      ASSERT_TRUE(printableAscii(read.damage)) << read.damage;
    }
  }
}

}  // namespace
