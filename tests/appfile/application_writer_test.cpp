/*
 * Checks the application file from the keys typed to the bytes on disk. Most tests go through
 * fileOfARun, which scripts a whole run on a fake terminal in a fresh directory and hands back the
 * one file left there, to be held against expectedFileBytes or the text of its last lines. One
 * test calls ApplicationWriter directly inside a run, to look at the directory between create and
 * write. The last drives the built program in tmux, where each step must wait for the screen
 * before the next key is sent.
 */
#include "appfile/application_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/cp437.h"
#include "console/run.h"
#include "support/fake_terminal.h"
#include "support/role_expectations.h"
#include "support/role_run.h"
#include "support/tmux_pane.h"

namespace {

using enum AnswerField;

// What the applicant types on a row (UTF-8) and what the file then holds.
struct Typed {
  // Only the Handle row has two different strings, because of its leading blanks. Both strings are
  // UTF-8 here, while the file's bytes are CP437.
  std::string typed;
  std::string stored;
};

// The piece is 39 characters long, so the loop stops at 234 and the cut leaves five whole pieces
// and "moddi". All of it is ASCII, so 200 characters are also 200 bytes in the file.
std::string longAnswer() {
  std::string text;
  while (text.size() < 200) text += "modding since the first board went up. ";
  return text.substr(0, 200);
}

const std::map<AnswerField, Typed>& realAnswers() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::map<AnswerField, Typed> kAnswers = {
      {Handle, {"   Glitch", "Glitch"}},               // leading blanks are skipped
      {RealName, {"José Müller  ", "José Müller  "}},  // trailing spaces kept, CP437 letters
      {HomeLocation, {"Dallas, TX", "Dallas, TX"}},    // a comma kept with what follows it
      {AreaCode, {"214", "214"}},
      {PhoneNumber, {"555-0199", "555-0199"}},
      {HomeBoardNumber, {"214 555 0123", "214 555 0123"}},
      {HomeBoardName, {"\"Rusty\" Modem, node 2", "\"Rusty\" Modem, node 2"}},
      {HomeBoardSoftware, {"PaPeRCLiP BBS 2.1", "PaPeRCLiP BBS 2.1"}},
      {HomeBoardType, {"elite, 2 nodes", "elite, 2 nodes"}},
      {SoftwareModdedFor, {"PaPeRCLiP BBS", "PaPeRCLiP BBS"}},
      {MusicFormat, {"MOD, XM", "MOD, XM"}},
      {CourierCrossStates, {"yes", "yes"}},
      {CourierToCountries, {"no", "no"}},
      {CourierByInternet, {"½ the time", "½ the time"}},
      {OtherAffiliations, {"none yet", "none yet"}},
      {WhyJoin, {longAnswer(), longAnswer()}},
  };
  return kAnswers;
}

// A whole application for the role, each row answered as `answerFor` says.
std::string fileOfARun(const RoleExpectation& role, const std::map<AnswerField, Typed>& answers) {
  TempDirectory directory;
  FakeTerminal terminal;
  // The whole script is queued before runRoleMenu starts: the role, one answer for each row, then
  // the closing Enters. A key too few or too many would shift what the later screens receive.
  chooseRole(terminal, role.role);
  std::vector<std::string> typedRows;
  for (const ExpectedRow& row : role.rows) {
    const auto answer = answers.find(row.field);
    // A row without an entry is still answered, with an empty line, so that the rows after it get
    // their own text. An empty map therefore gives an application with no answers at all.
    typedRows.push_back(answer == answers.end() ? "" : answer->second.typed);
  }
  typeAnswers(terminal, typedRows);
  // A promptRow of 0 marks a role whose form has no key prompt after it. An Enter sent for it
  // regardless would be taken by the next screen.
  if (role.promptRow != 0) terminal.then({keys::Enter});
  terminal.then({keys::Enter});
  const MenuRun run = runRoleMenu(terminal, directory.path());
  EXPECT_EQ(run.result.exitStatus, 0);
  // Comparing the whole listing also catches a working file left beside the finished one.
  EXPECT_EQ(directory.entries(), std::vector<std::string>{std::string(role.fileName)});
  return readFile(directory.file(role.fileName));
}

TEST(ApplicationWriter, EveryAnswerEmptyGivesTheWholeFile) {
  for (const RoleExpectation& role : roleExpectations()) {
    SCOPED_TRACE(role.formTitle);
    const std::string file = fileOfARun(role, {});
    EXPECT_EQ(file, expectedFileBytes(role, {}));
    // The size is a second check that does not rest on expectedFileBytes, so an error shared by
    // the writer and that helper would still show up.
    EXPECT_EQ(file.size(), role.emptyFileSize);
  }
}

TEST(ApplicationWriter, RealAnswersAreWrittenAsTyped) {
  std::map<AnswerField, std::string> stored;
  // expectedFileBytes wants only the text the file holds, so the typed half of each pair is
  // dropped.
  for (const auto& [field, answer] : realAnswers()) stored[field] = answer.stored;
  for (const RoleExpectation& role : roleExpectations()) {
    SCOPED_TRACE(role.formTitle);
    EXPECT_EQ(fileOfARun(role, realAnswers()), expectedFileBytes(role, stored));
  }
}

// In every file the affiliations come before why the applicant wants in,
// whichever row comes first on the form, and why is the last line, whole
// however long it is.
TEST(ApplicationWriter, WhyJoinIsTheLastLineAfterTheAffiliations) {
  for (const RoleExpectation& role : roleExpectations()) {
    SCOPED_TRACE(role.formTitle);
    const std::string file = fileOfARun(role, realAnswers());
    // From here on this string hides the enumerator of the same name, which is why realAnswers is
    // used above it and not below.
    const std::string WhyJoin = cp437::fromUtf8("WHy∙yoU∙WaNT∙iN ─ ") + longAnswer() + "\r\n";
    const std::string affiliations = cp437::fromUtf8("oTHeR∙aFFiLiaTioNS ─ none yet\r\n");
    // Without this stop a shorter file would make the unsigned subtraction wrap round, and substr
    // would throw instead of reporting a failure.
    ASSERT_GE(file.size(), WhyJoin.size());
    EXPECT_EQ(file.substr(file.size() - WhyJoin.size()), WhyJoin);
    // A missing line fails here too, since find then returns npos, the largest value there is.
    EXPECT_LT(file.find(affiliations), file.size() - WhyJoin.size());
    // The closing line end starts at size - 2, so a search from size - 3 passes over it and finds
    // the end of the line before. Adding 2 steps to the first byte of the last line.
    const std::size_t lastLine = file.rfind("\r\n", file.size() - 3) + 2;
    // The 200 bytes of the answer stand behind 24 bytes of padded label and dash, 25 for the
    // Modder, and the added 2 are the line end.
    EXPECT_EQ(file.size() - lastLine, (role.role == Role::Modder ? 225u : 224u) + 2);
  }
}

// Nothing reaches the file's name before the last line is written.
TEST(ApplicationWriter, AnEarlierFileStaysUntilTheNewOneIsComplete) {
  TempDirectory directory;
  const std::string earlier = "the first application\r\n";
  writeFile(directory.file("ZANK-APP.WRT"), earlier);
  FakeTerminal terminal;
  const RunResult result = runInProcess(
      terminal,
      [&](Console&, OutputFile& file) {
        ApplicationWriter::create(file, Role::Writer);
        // create has already run, yet the old content must still be under the final name.
        EXPECT_EQ(readFile(directory.file("ZANK-APP.WRT")), earlier);
        Answers answers;
        answers[Handle] = "Glitch";
        ApplicationWriter::write(file, Role::Writer, answers);
        // write also closes the file, so the callback has nothing left to finish.
        EXPECT_FALSE(file.isOpen());
      },
      directory.path());
  EXPECT_EQ(result.exitStatus, 0);
  const std::string file = readFile(directory.file("ZANK-APP.WRT"));
  // The 6 are the bytes of "Glitch", the one answer set.
  EXPECT_EQ(file.size(), 648u + 6);
  // Fifteen blanks and the six letters of the label fill 21 columns, which sets the label flush
  // right against the dash.
  EXPECT_NE(file.find(cp437::fromUtf8("               HaNDLe ─ Glitch\r\n")), std::string::npos);
  EXPECT_EQ(directory.entries(), std::vector<std::string>{"ZANK-APP.WRT"});
}

// The escape sequence a highlighted label stands behind, as tmux shows it.
std::string highlightBefore(const e2e::TmuxPane& tmux, const std::string& label) {
  const std::string shown = tmux.capture(true);
  const std::size_t at = shown.find(label);
  // Finds the nearest escape before the label and passes npos on if the label is not there. With
  // ESC[31m directly before the label, the result is those five bytes.
  const std::size_t escape = at == std::string::npos ? at : shown.rfind('\x1b', at);
  return escape == std::string::npos ? std::string{} : shown.substr(escape, at - escape);
}

bool waitForHighlight(const e2e::TmuxPane& tmux, const std::string& highlight, const std::string& label) {
  // The sequence must touch the label, so a label that is merely on screen without the highlight
  // does not end the wait.
  return e2e::TmuxPane::waitUntil([&] { return tmux.capture(true).find(highlight + label) != std::string::npos; });
}

// One application typed into the built program in a real terminal: the
// artist's, chosen with Down keys, each key sent once the screen shows that
// the one before it took effect.
TEST(ApplicationInTmux, TheTypedApplicationIsWrittenByteForByte) {
  if (!e2e::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  // The list is indexed by the role's number, so it must stay in the order of the enumerators.
  const RoleExpectation& artist = roleExpectations().at(static_cast<int>(Role::Artist));
  TempDirectory directory;
  // The echo runs whether or not the program succeeds, and its text carries the exit status that
  // the end of the test waits for.
  e2e::TmuxPane tmux(80, 25,
                     "cd " + e2e::shellQuote(directory.path()) + " && " + e2e::shellQuote(ZANK_APP_BINARY) +
                         "; echo ran-with-status-$?");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.waitForText("hIt·eNTeR·oR·dIe")) << tmux.capture();
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("STaRT THe aPPLiCaTioN")) << tmux.capture();
  // The highlight is read off the item that is selected at first, so the test needs no colour
  // codes of its own. The same sequence is then looked for in front of the next item.
  const std::string menuHighlight = highlightBefore(tmux, "MoRe aBouT ZaNK");
  ASSERT_FALSE(menuHighlight.empty()) << tmux.capture(true);
  tmux.keys({"Right"});
  ASSERT_TRUE(waitForHighlight(tmux, menuHighlight, "STaRT THe aPPLiCaTioN")) << tmux.capture(true);
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("PiCK·oNe·BiTZ")) << tmux.capture();
  const std::string roleHighlight = highlightBefore(tmux, "MoDDeR");
  ASSERT_FALSE(roleHighlight.empty()) << tmux.capture(true);
  for (const char* role : {"DiSTRo", "CouRiER", "aRTiST"}) {
    tmux.keys({"Down"});
    ASSERT_TRUE(waitForHighlight(tmux, roleHighlight, role)) << tmux.capture(true);
  }
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("HaNDLe ─ [")) << tmux.capture();

  // One map serves for typing and for comparing, which works because no answer here starts with a
  // blank. Every row of the artist's form needs an entry, or at() throws.
  const std::map<AnswerField, std::string> answers = {
      {Handle, "Glitch"},        {RealName, "José Müller  "},           {HomeLocation, "Dallas, TX"}, {AreaCode, "214"},
      {PhoneNumber, "555-0199"}, {WhyJoin, "for the \"ANSi\", mostly"}, {OtherAffiliations, "none"},
  };
  for (const ExpectedRow& row : artist.rows) {
    tmux.type(answers.at(row.field));
    tmux.keys({"Enter"});
  }
  // The after-form prompt: the title's was erased long before.
  ASSERT_TRUE(tmux.waitForText("hIt·eNTeR·oR·dIe")) << tmux.capture();
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("now upload ZaNK-aPP.aRT")) << tmux.capture();
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("ran-with-status-0")) << tmux.capture();
  EXPECT_EQ(directory.entries(), std::vector<std::string>{"ZANK-APP.ART"});
  EXPECT_EQ(readFile(directory.file("ZANK-APP.ART")), expectedFileBytes(artist, answers));
}

}  // namespace
