#include "forms/role_form.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "console/cp437.h"
#include "console/run.h"
#include "support/fake_terminal.h"
#include "support/role_expectations.h"
#include "support/role_run.h"
#include "support/screen_picture.h"
#include "screens/credits_screen.h"

namespace {

const std::string kPrompt = "hIt·eNTeR·oR·dIe";

std::string answerOnRow(int row) { return "typed on row " + std::to_string(row); }

// Chooses the role and types an answer on every row; then one key for the
// after-form prompt where the role has one, and one for the upload notice.
void applyFor(FakeTerminal& terminal, const RoleExpectation& role) {
  chooseRole(terminal, role.role);
  std::vector<std::string> answers;
  for (std::size_t i = 0; i < role.rows.size(); ++i)
    answers.push_back(answerOnRow(role.firstRow + static_cast<int>(i)));
  // The last Enter apart, so a form that goes on without a prompt is shown
  // filled while it waits for it.
  typeAnswers(terminal, {answers.begin(), answers.end() - 1});
  terminal.then(typedUtf8(answers.back())).then({keys::Enter});
  if (role.promptRow != 0) terminal.then({keys::Enter});
  terminal.then({Key::character('k')});
}

// The last picture before the upload notice replaced the form.
Screen filledForm(const FakeTerminal& terminal) {
  for (std::size_t i = 0; i < terminal.frames.size(); ++i) {
    if (cellText(terminal.frames[i], 4, 26, 10) == "now upload") return terminal.frames.at(i - 1);
  }
  ADD_FAILURE() << "the upload notice never showed";
  return Screen{};
}

Screen creditsAlone() {
  FakeTerminal terminal;
  Console console(terminal);
  CreditsScreen::draw(console);
  return console.screen();
}

TEST(RoleForm, EveryRoleFromMenuToCredits) {
  for (const RoleExpectation& role : roleExpectations()) {
    SCOPED_TRACE(role.formTitle);
    TempDirectory directory;
    FakeTerminal terminal;
    applyFor(terminal, role);
    const MenuRun run = runRoleMenu(terminal, directory.path());
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_FALSE(run.returnedOnEsc);
    EXPECT_TRUE(terminal.scriptDone());

    const Screen form = filledForm(terminal);
    for (std::size_t i = 0; i < role.rows.size(); ++i) {
      const int row = role.firstRow + static_cast<int>(i);
      const std::string label = cp437::fromUtf8(role.rows[i].label);
      const int labelLength = static_cast<int>(label.size());
      EXPECT_EQ(cellText(form, row, 27 - labelLength, labelLength), label) << "row " << row;
      EXPECT_EQ(form.at(row, 26).attr, 0x0C) << "row " << row;
      EXPECT_EQ(cellText(form, row, 27, 3), cp437::fromUtf8(" ─ ")) << "row " << row;
      // The answer overwrites the field's dots from column 31, in the role's colour.
      const std::string answer = answerOnRow(row);
      const int answerLength = static_cast<int>(answer.size());
      EXPECT_EQ(cellText(form, row, 30, answerLength + 2), "[" + answer + ".") << "row " << row;
      EXPECT_EQ(commonAttribute(form, row, 31, answerLength), role.inputAttr) << "row " << row;
    }
    EXPECT_EQ(cellText(form, role.firstRow - 1, 6, 70), std::string(70, ' '));
    EXPECT_EQ(cellText(form, 22, 22, static_cast<int>(role.formTitle.size())), role.formTitle);
    EXPECT_EQ(cellText(form, 17, 30, 19) == "SeND SaMPLeZ!!!!!!!", role.sampleNotice);

    // The after-form prompt on its row; none at all for the musician.
    for (int promptRow : {19, 20}) {
      const bool shown = cellTextUtf8(form, promptRow, 31, 16) == kPrompt;
      EXPECT_EQ(shown, promptRow == role.promptRow) << "prompt on row " << promptRow;
    }

    lastFrameShowing(terminal, 4, 26, "now upload " + std::string(role.shownFileName));
    EXPECT_EQ(run.result.screen.cells(), creditsAlone().cells());
    EXPECT_EQ(directory.entries(), std::vector<std::string>{std::string(role.fileName)});
  }
}

TEST(RoleForm, TheCursorIsShownOnlyWhileAnAnswerIsTyped) {
  TempDirectory directory;
  FakeTerminal terminal;
  applyFor(terminal, roleExpectations().front());
  runRoleMenu(terminal, directory.path());
  bool shownWhileTyping = false;
  for (const Screen& frame : terminal.frames) {
    if (frame.cursorShown()) shownWhileTyping = true;
    EXPECT_FALSE(frame.cursorVisible());
  }
  EXPECT_TRUE(shownWhileTyping);
}

// The break key during the answers: the run ends as a normal one, and the
// file of an earlier application keeps what it held.
TEST(RoleForm, BreakWhileTypingLeavesNoNewFileAndTheEarlierOneAsItWas) {
  for (bool earlierFile : {false, true}) {
    SCOPED_TRACE(earlierFile ? "with an earlier file" : "without an earlier file");
    TempDirectory directory;
    const std::string earlier = "an earlier complete application\r\n";
    if (earlierFile) writeFile(directory.file("ZANK-APP.ART"), earlier);
    FakeTerminal terminal;
    chooseRole(terminal, Role::Artist);
    typeAnswers(terminal, {"Glitch", "Dana"});
    terminal.thenBreak(typed("Dall"));
    const MenuRun run = runRoleMenu(terminal, directory.path());
    EXPECT_EQ(run.result.exitStatus, 0);
    if (earlierFile) {
      EXPECT_EQ(directory.entries(), std::vector<std::string>{"ZANK-APP.ART"});
      EXPECT_EQ(readFile(directory.file("ZANK-APP.ART")), earlier);
    } else {
      EXPECT_TRUE(directory.entries().empty());
    }
  }
}

// The failure line stands under the drawn form: below the sample notice, or
// below the role title where there is none. No answer has been read.
void expectFailureOverTheForm(const RunResult& result, const FakeTerminal& terminal, const RoleExpectation& role) {
  EXPECT_EQ(result.exitStatus, kFailureExitStatus);
  EXPECT_EQ(cellText(result.screen, role.failureRow, 1, 21), "Error 75 at pgm-ctr: ");
  EXPECT_EQ(commonAttribute(result.screen, role.failureRow, 1, 8), 0x07);
  EXPECT_EQ(cellText(result.screen, 22, 22, static_cast<int>(role.formTitle.size())), role.formTitle);
  EXPECT_EQ(cellTextUtf8(result.screen, role.firstRow, 30, 2), "[.");
  EXPECT_FALSE(terminal.scriptDone()) << "an answer was read";
}

TEST(RoleForm, ADirectoryNamedLikeTheFileFailsBeforeTheFirstAnswer) {
  for (const RoleExpectation& role : roleExpectations()) {
    SCOPED_TRACE(role.formTitle);
    TempDirectory directory;
    ASSERT_EQ(::mkdir(directory.file(role.fileName).c_str(), 0755), 0);
    FakeTerminal terminal;
    chooseRole(terminal, role.role);
    typeAnswers(terminal, {"never read"});
    const MenuRun run = runRoleMenu(terminal, directory.path());
    expectFailureOverTheForm(run.result, terminal, role);
  }
}

// Exit statuses of the child that runs the read-only case.
constexpr int kChildPassed = 0;
constexpr int kChildFailed = 1;
constexpr int kCannotDrop = 2;

// A directory the applicant may not write to. As root, where permissions do
// not refuse, the run happens in a child process as an unprivileged user.
TEST(RoleForm, AReadOnlyDirectoryFailsBeforeTheFirstAnswer) {
  const RoleExpectation& role = roleExpectations().at(static_cast<int>(Role::Distro));
  TempDirectory directory;
  ASSERT_EQ(::chmod(directory.path().c_str(), 0555), 0);
  const bool root = ::geteuid() == 0;
  const passwd* nobody = ::getpwnam("nobody");
  if (root && nobody == nullptr) GTEST_SKIP() << "running as root with no unprivileged user to drop to";

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) {
      ::_exit(kCannotDrop);
    }
    FakeTerminal terminal;
    chooseRole(terminal, role.role);
    typeAnswers(terminal, {"never read"});
    const MenuRun run = runRoleMenu(terminal, directory.path());
    expectFailureOverTheForm(run.result, terminal, role);
    ::_exit(::testing::Test::HasFailure() ? kChildFailed : kChildPassed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotDrop) GTEST_SKIP() << "cannot drop to an unprivileged user here";
  EXPECT_EQ(WEXITSTATUS(status), kChildPassed) << "see the child's failures above";
  EXPECT_TRUE(directory.entries().empty());
}

}  // namespace
