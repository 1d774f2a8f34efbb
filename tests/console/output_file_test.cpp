#include "console/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/run.h"
#include "support/failure_of.h"
#include "support/fake_terminal.h"
#include "support/temp_directory.h"
#include "support/temporary_files.h"
#include "support/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;

const std::string kName = "ZANK-APP.ART";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The names in a directory, hidden ones included, sorted.
std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The umask for one test, given back at its end.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// Exit statuses of a child process that could not run its check.
constexpr int kCannotDrop = 250;
constexpr int kCannotReach = 251;
constexpr int kNoLocation = 252;
constexpr int kOtherException = 253;
constexpr int kChildDied = 254;

// In a child process: the failure number an action raised, 0 for none.
int childFailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunFailure& failure) {
    return failure.location == 0 ? kNoLocation : failure.failureNumber;
  } catch (...) {
    return kOtherException;
  }
  return 0;
}

// Runs `check` in a child process and returns its exit status. With `drop`
// and as root the child first becomes an unprivileged user (nobody), so the
// file system's permissions refuse it as they refuse an ordinary user.
int inChild(const std::string& directory, bool drop, const std::function<int()>& check) {
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* nobody = ::getpwnam("nobody")) {
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  const bool root = ::geteuid() == 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (drop && root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(kCannotDrop);
    }
    if (::access(directory.c_str(), X_OK) != 0) ::_exit(kCannotReach);
    ::_exit(check());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return kChildDied;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kChildDied;
}

// A child status that means the check could not run, as a reason to skip.
std::string skipReason(int status) {
  if (status == kCannotDrop) return "cannot drop to an unprivileged user here";
  if (status == kCannotReach) return "the unprivileged user cannot reach the temporary directory";
  return {};
}

class OutputFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Read-only directories a test leaves are opened up again for the removal.
  const TempDirectory temp_{"zank-output"};
  const std::string dir_ = temp_.path();
};

// The two kinds of temporary file the new content waits in: one without a
// name where the file system has them, else a hidden one beside the target.
enum class Temporary { Unnamed, Named };
void PrintTo(Temporary temporary, std::ostream* out) { *out << (temporary == Temporary::Unnamed ? "unnamed" : "named"); }
std::string temporaryName(const ::testing::TestParamInfo<Temporary>& info) {
  return info.param == Temporary::Unnamed ? "Unnamed" : "Named";
}

constexpr int kCannotRefuse = 249;

class OutputFileTemporary : public OutputFileTest, public ::testing::WithParamInterface<Temporary> {
 protected:
  void SetUp() override {
    if (GetParam() == Temporary::Unnamed && !temporary_files::unnamedFilesIn(dir_)) {
      GTEST_SKIP() << "the file system of " << dir_ << " has no unnamed files";
    }
  }

  // Runs `body` the parameter's way: for a named temporary in a child
  // process that is refused unnamed files, its failures counted here.
  void run(const std::function<void()>& body) {
    if (GetParam() == Temporary::Unnamed) return body();
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
      int status = kCannotRefuse;
      if (temporary_files::refuseUnnamedFiles()) {
        body();
        status = HasFailure() ? 1 : 0;
      }
      std::fflush(stdout);
      ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == kCannotRefuse) GTEST_SKIP() << "no seccomp filter here to refuse unnamed files";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failures above are the child's";
  }

  // The bytes of the one temporary file of this process in the directory,
  // which is to be of the parameter's kind.
  std::string temporaryContent() const {
    const auto unnamed = temporary_files::unnamedOpenIn(dir_);
    const auto named = temporary_files::namedIn(dir_);
    const auto& expected = GetParam() == Temporary::Unnamed ? unnamed : named;
    EXPECT_EQ(unnamed.size() + named.size(), 1u) << "unnamed " << unnamed.size() << ", named " << named.size();
    return expected.size() == 1 ? readFile(expected[0]) : std::string("(not of its kind)");
  }
};

// ---- The name ----

struct NameCase {
  const char* label;
  std::string given;
  std::string stored;
};

class OutputFileName : public OutputFileTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OutputFileName, IsCutTo255BytesAndUpperCased) {
  OutputFile file(dir_);
  file.create(GetParam().given);
  file.writeText("x");
  file.commit();
  EXPECT_EQ(entries(dir_), std::vector<std::string>{GetParam().stored});
  EXPECT_EQ(readFile(path(GetParam().stored)), "x");
}

INSTANTIATE_TEST_SUITE_P(Names, OutputFileName,
                         ::testing::Values(NameCase{"LowerCase", "zank-app.art", "ZANK-APP.ART"},
                                           NameCase{"MixedCase", "Mixed.Case-1_z", "MIXED.CASE-1_Z"},
                                           // Only ASCII a-z change: CP437 letters above 0x7F stay as they are.
                                           NameCase{"HighBytesStay", "\x84z\x94.txt", "\x84Z\x94.TXT"},
                                           NameCase{"CutTo255", std::string(300, 'a'), std::string(255, 'A')},
                                           // The cut comes before the check, so a star past byte 255 is gone.
                                           NameCase{"StarPastTheCut", std::string(255, 'b') + "*",
                                                    std::string(255, 'B')}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(OutputFileTest, NameWithDirectoryPartIsUpperCasedWhole) {
  ASSERT_EQ(::mkdir(path("SUB").c_str(), 0755), 0);
  OutputFile file(dir_);
  file.create("sub/zank-app.mus");
  file.endLine();
  file.commit();
  EXPECT_EQ(readFile(path("SUB/ZANK-APP.MUS")), "\r\n");
  EXPECT_EQ(entries(path("SUB")), std::vector<std::string>{"ZANK-APP.MUS"});
}

class OutputFileBadName : public OutputFileTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(OutputFileBadName, Fails64AndCreatesNothing) {
  OutputFile file(dir_);
  EXPECT_EQ(failureOf([&] { file.create(GetParam()); }), 64);
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(entries(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(Names, OutputFileBadName,
                         ::testing::Values("", "*", "?", "ZANK-APP.*", "ZANK?.ART", "*.*", "sub/?"));

TEST_F(OutputFileTest, SecondCreateFails55AndKeepsTheFirstFileOpen) {
  OutputFile file(dir_);
  file.create(kName);
  file.writeText("first");
  // A bad name is found before the open file.
  EXPECT_EQ(failureOf([&] { file.create("*"); }), 64);
  EXPECT_EQ(failureOf([&] { file.create("OTHER.TXT"); }), 55);
  EXPECT_EQ(failureOf([&] { file.create(kName); }), 55);
  ASSERT_TRUE(file.isOpen());
  file.endLine();
  file.commit();
  EXPECT_EQ(readFile(path(kName)), "first\r\n");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
}

// ---- Writing ----

TEST_F(OutputFileTest, WritingWithoutAnOpenFileFails52) {
  OutputFile file(dir_);
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"writeText", [&] { file.writeText("x"); }},
      {"writeText empty", [&] { file.writeText(""); }},
      {"endLine", [&] { file.endLine(); }},
      {"commit", [&] { file.commit(); }},
  };
  for (const auto& [what, operation] : operations) EXPECT_EQ(failureOf(operation), 52) << what << " before create";

  file.create(kName);
  file.commit();
  for (const auto& [what, operation] : operations) EXPECT_EQ(failureOf(operation), 52) << what << " after commit";

  file.create("OTHER.TXT");
  file.close();
  for (const auto& [what, operation] : operations) EXPECT_EQ(failureOf(operation), 52) << what << " after close";
}

TEST_P(OutputFileTemporary, HoldsExactlyTheBytesHandedOver) {
  run([&] {
    OutputFile file(dir_);
    file.create(kName);
    file.writeText("");
    file.endLine();
    EXPECT_EQ(temporaryContent(), "\r\n");  // an empty text adds nothing, endLine CR LF
    // Unnamed, nothing shows in the directory meanwhile.
    EXPECT_EQ(entries(dir_).size(), GetParam() == Temporary::Unnamed ? 0u : 1u);

    file.writeText("HEADER");
    file.endLine();
    file.writeText(std::string("\x00\x1a\xf9\xff", 4));  // bytes pass as they are, control codes too
    file.writeText("");
    file.commit();
    EXPECT_EQ(readFile(path(kName)), std::string("\r\nHEADER\r\n\x00\x1a\xf9\xff", 14));
    EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
  });
}

TEST_F(OutputFileTest, HeaderAndLineEndEndInCrLfWithNoEndOfFileMark) {
  OutputFile file(dir_);
  file.create(kName);
  file.writeText("ZaNK aPPLiCaTioN");
  file.endLine();
  file.commit();
  EXPECT_EQ(readFile(path(kName)), "ZaNK aPPLiCaTioN\r\n");
}

// ---- An earlier file ----

TEST_P(OutputFileTemporary, EarlierFileIsUntouchedUntilCommitThenHoldsOnlyTheNewBytes) {
  const std::string earlier = "an earlier application, much longer than the new one\r\n" + std::string(5000, 'e');
  writeFile(path(kName), earlier);
  run([&] {
    OutputFile file(dir_);
    file.create(kName);
    file.writeText("new");
    file.endLine();

    // Before the commit the earlier file is as it was, and the bytes written
    // so far are already in the temporary file.
    EXPECT_EQ(readFile(path(kName)), earlier);
    EXPECT_EQ(temporaryContent(), "new\r\n");

    file.commit();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readFile(path(kName)), "new\r\n");
    EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
    EXPECT_TRUE(temporary_files::unnamedOpenIn(dir_).empty());
  });
}

TEST_P(OutputFileTemporary, EndedBeforeCommitItLeavesNothingAndAnyEarlierFile) {
  for (const bool earlierFile : {false, true}) {
    SCOPED_TRACE(earlierFile ? "over an earlier file" : "no earlier file");
    if (earlierFile) writeFile(path(kName), "complete first application\r\n");
    const auto before = entries(dir_);
    run([&] {
      {
        OutputFile file(dir_);
        file.create(kName);
        file.writeText("half of a second");
        file.endLine();
        file.close();
        EXPECT_FALSE(file.isOpen());
        file.close();  // a second close does nothing
        EXPECT_EQ(entries(dir_), before);
      }
      {
        OutputFile dropped(dir_);  // the destructor ends an unfinished file the same way
        dropped.create(kName);
        dropped.writeText("x");
      }
      EXPECT_EQ(temporary_files::in(dir_), 0);
    });
    EXPECT_EQ(entries(dir_), before);
    if (earlierFile) {
      EXPECT_EQ(readFile(path(kName)), "complete first application\r\n");
    }
  }
}

// SIGKILL cannot be caught: only a temporary file without a name is gone
// with the process. The named one, where the file system has no unnamed
// files, stays behind.
TEST_P(OutputFileTemporary, AProcessKilledMidFormLeavesTheDirectoryAsItWas) {
  const std::string earlier = "complete first application\r\n";
  writeFile(path(kName), earlier);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    if (GetParam() == Temporary::Named && !temporary_files::refuseUnnamedFiles()) ::_exit(kCannotRefuse);
    OutputFile file(dir_);
    file.create(kName);
    file.writeText("HaNDLe: half an answ");
    static_cast<void>(::write(ready[1], "w", 1) == 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const ssize_t got = ::read(ready[0], &byte, 1);
  ::close(ready[0]);
  if (got != 1) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotRefuse) GTEST_SKIP() << "no seccomp filter here";
    FAIL() << "the child ended before it wrote: status " << status;
  }
  // Mid-form: the file is open, of its kind.
  EXPECT_EQ(temporary_files::unnamedOpenIn(dir_, pid).size(), GetParam() == Temporary::Unnamed ? 1u : 0u);
  EXPECT_EQ(temporary_files::namedIn(dir_).size(), GetParam() == Temporary::Named ? 1u : 0u);

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  if (GetParam() == Temporary::Unnamed) {
    EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
  } else {
    EXPECT_EQ(entries(dir_).size(), 2u);
    EXPECT_EQ(temporary_files::namedIn(dir_).size(), 1u);
  }
  EXPECT_EQ(readFile(path(kName)), earlier);
}

// A whole run ended by the break key or by a failure, as the run driver
// ends it: the applicant's earlier file survives and nothing else is left.
TEST_F(OutputFileTest, RunEndedByBreakOrFailureKeepsTheEarlierFile) {
  struct Ending {
    const char* what;
    bool breakKey;
    int exitStatus;
  };
  for (const Ending& ending : {Ending{"break", true, 0}, Ending{"failure", false, kFailureExitStatus}}) {
    writeFile(path(kName), "complete first application\r\n");
    FakeTerminal terminal;
    if (ending.breakKey) terminal.thenBreak(typed("Dallas"));
    const RunResult result = runInProcess(
        terminal,
        [&](Console& console, OutputFile& file) {
          file.create(kName);
          file.writeText("HaNDLe: ");
          if (ending.breakKey) {
            file.writeText(console.readAnswer());
          } else {
            console.moveTo(26, 1);
          }
          file.endLine();
          file.commit();
        },
        dir_);
    EXPECT_EQ(result.exitStatus, ending.exitStatus) << ending.what;
    EXPECT_EQ(entries(dir_), std::vector<std::string>{kName}) << ending.what;
    EXPECT_EQ(readFile(path(kName)), "complete first application\r\n") << ending.what;
  }
}

// ---- Permissions ----

// The mode a file created in the directory gets, as the kernel gives it
// (the umask, or a default ACL where the directory has one).
mode_t createdMode(const std::string& directory) {
  const std::string probe = directory + "/created-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  EXPECT_GE(fd, 0) << probe;
  if (fd >= 0) ::close(fd);
  const mode_t mode = modeOf(probe);
  ::unlink(probe.c_str());
  return mode;
}

TEST_P(OutputFileTemporary, NewFileGetsTheModeOfACreatedFile) {
  run([&] {
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}, mode_t{077}}) {
      UmaskScope scope(mask);
      const std::string name = "NEW" + std::to_string(mask);
      OutputFile file(dir_);
      file.create(name);
      file.commit();
      EXPECT_EQ(modeOf(path(name)), 0666 & ~mask) << "umask " << std::oct << mask;
      EXPECT_EQ(modeOf(path(name)), createdMode(dir_)) << "umask " << std::oct << mask;
    }
  });
}

TEST_P(OutputFileTemporary, ReplacedFileKeepsItsMode) {
  run([&] {
    UmaskScope scope(077);
    for (const mode_t mode : {mode_t{0604}, mode_t{0660}, mode_t{0620}, mode_t{0777}}) {
      writeFile(path(kName), "earlier", mode);
      OutputFile file(dir_);
      file.create(kName);
      file.writeText("later");
      file.commit();
      EXPECT_EQ(modeOf(path(kName)), mode) << std::oct << mode;
      EXPECT_EQ(readFile(path(kName)), "later");
      EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
    }
  });
}

TEST_P(OutputFileTemporary, ReplacedFileKeepsItsOwnerWhenRootWrites) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody here";
  writeFile(path(kName), "earlier", 0640);
  ASSERT_EQ(::chown(path(kName).c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  run([&] {
    OutputFile file(dir_);
    file.create(kName);
    file.writeText("later");
    file.commit();
  });
  struct stat st {};
  ASSERT_EQ(::stat(path(kName).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(path(kName)), "later");
}

// As an ordinary user (as root: nobody), whom the kernel may refuse to
// link a file by its descriptor alone: a new name and one over an earlier
// file the user may write.
TEST_P(OutputFileTemporary, AnOrdinaryUsersFileGetsItsName) {
  writeFile(path(kName), "an earlier application", 0666);
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  const int status = inChild(dir_, true, [&] {
    if (GetParam() == Temporary::Named && !temporary_files::refuseUnnamedFiles()) return kCannotRefuse;
    for (const std::string& name : {kName, std::string("NEW.TXT")}) {
      OutputFile file(dir_);
      const int failure = childFailureOf([&] {
        file.create(name);
        file.writeText("by an ordinary user");
      });
      if (failure != 0) return failure;
      if (temporary_files::in(dir_) != 1) return 240;
      if (temporary_files::unnamedOpenIn(dir_).size() != (GetParam() == Temporary::Unnamed ? 1u : 0u)) return 241;
      if (const int commitFailure = childFailureOf([&] { file.commit(); }); commitFailure != 0) return commitFailure;
    }
    return 0;
  });
  if (!skipReason(status).empty()) GTEST_SKIP() << skipReason(status);
  if (status == kCannotRefuse) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(status, 0) << "240: no temporary file, 241: not of its kind; else the failure";
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"NEW.TXT", kName}));
  EXPECT_EQ(readFile(path(kName)), "by an ordinary user");
  EXPECT_EQ(readFile(path("NEW.TXT")), "by an ordinary user");
}

// An inbox name is never replaced: a taken one, whatever stands there (a
// file, a link, a directory), is met by the next name.
TEST_P(OutputFileTemporary, AnInboxNameThatIsTakenIsNeverReplaced) {
  writeFile(path("A-" + kName), "another session's");
  ASSERT_EQ(::symlink("nowhere", path("B-" + kName).c_str()), 0);  // a link that leads nowhere
  ASSERT_EQ(::mkdir(path("C-" + kName).c_str(), 0755), 0);
  int asked = 0;
  run([&] {
    OutputFile file(dir_, [&](std::string_view name) {
      return std::string(1, static_cast<char>('A' + asked++)) + "-" + std::string(name);
    });
    file.create(kName);
    file.writeText("MINE");
    file.commit();
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(readFile(path("D-" + kName)), "MINE");
  });
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"A-" + kName, "B-" + kName, "C-" + kName, "D-" + kName}));
  EXPECT_EQ(readFile(path("A-" + kName)), "another session's");
  struct stat st {};
  ASSERT_EQ(::lstat(path("B-" + kName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// What stands under the file's own name in an inbox is neither a refusal
// nor touched: the file goes in under the next name.
TEST_F(OutputFileTest, AnInboxLooksAtNothingUnderTheFilesOwnName) {
  writeFile(path(kName), "read-only, as the PC knew it", 0444);
  ASSERT_EQ(::mkdir(path("ZANK-APP.MUS").c_str(), 0755), 0);
  for (const std::string& name : {kName, std::string("ZANK-APP.MUS")}) {
    OutputFile file(dir_, [](std::string_view own) { return "A-" + std::string(own); });
    file.create(name);
    file.writeText("MINE");
    file.commit();
    EXPECT_EQ(readFile(path("A-" + name)), "MINE");
  }
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"A-" + kName, "A-ZANK-APP.MUS", kName, "ZANK-APP.MUS"}));
  EXPECT_EQ(readFile(path(kName)), "read-only, as the PC knew it");
  EXPECT_TRUE(entries(path("ZANK-APP.MUS")).empty());
}

// An inbox that takes no new file is never written into in place, not even
// where a file of the name stands there that the user may write.
TEST_F(OutputFileTest, AnInboxThatTakesNoNewFileFails75AndLeavesWhatStandsThere) {
  writeFile(path(kName), "another session's application", 0666);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const int status = inChild(dir_, true, [&] {
    OutputFile file(dir_, [](std::string_view own) { return std::string(own); });
    const int failure = childFailureOf([&] {
      file.create(kName);
      file.writeText("MINE");
      file.commit();
    });
    return failure == 75 && file.trouble() != dir_ + ": Permission denied" ? 248 : failure;
  });
  if (!skipReason(status).empty()) GTEST_SKIP() << skipReason(status);
  EXPECT_EQ(status, 75) << "248: another trouble";
  EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
  EXPECT_EQ(readFile(path(kName)), "another session's application");
}

// ---- Creation refused ----

TEST_F(OutputFileTest, FileWithNoWriteBitFails75EvenForRoot) {
  for (const mode_t mode : {mode_t{0444}, mode_t{0400}, mode_t{0555}, mode_t{0}}) {
    writeFile(path(kName), "read-only application", mode);
    OutputFile file(dir_);
    EXPECT_EQ(failureOf([&] { file.create(kName); }), 75) << std::oct << mode;
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
    ASSERT_EQ(::chmod(path(kName).c_str(), 0644), 0);
    EXPECT_EQ(readFile(path(kName)), "read-only application");
  }
}

TEST_F(OutputFileTest, DirectoryOfThatNameFails75) {
  ASSERT_EQ(::mkdir(path(kName).c_str(), 0755), 0);
  OutputFile file(dir_);
  EXPECT_EQ(failureOf([&] { file.create(kName); }), 75);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
  // Nothing of the refused attempt stays in the way of another name.
  file.create("OTHER.TXT");
  EXPECT_TRUE(file.isOpen());
}

// The operator hears the system's words of the path that was refused: the
// target where looking at it failed, else the directory the file was to be
// created in; an inbox's own, as nothing that stands in it is looked at.
TEST_F(OutputFileTest, MissingDirectoryFails76AndTellsThePath) {
  writeFile(path("PLAIN"), "a file, not a directory");
  struct Case {
    std::string directory;
    std::string name;
    bool inbox;
    std::string trouble;
  };
  const std::string missing = ": No such file or directory";
  const std::string notDirectory = ": Not a directory";
  const Case cases[] = {
      {path("missing"), kName, false, path("missing") + missing},
      {dir_, "nosuch/" + kName, false, path("NOSUCH") + missing},
      {dir_, "PLAIN/" + kName, false, path("PLAIN/" + kName) + notDirectory},
      {path("PLAIN"), kName, false, path("PLAIN/" + kName) + notDirectory},
      {path("missing"), kName, true, path("missing") + missing},
      {path("PLAIN"), kName, true, path("PLAIN") + notDirectory},
  };
  for (const Case& c : cases) {
    OutputFile file = c.inbox ? OutputFile(c.directory, [](std::string_view name) { return "A-" + std::string(name); })
                              : OutputFile(c.directory);
    EXPECT_EQ(failureOf([&] { file.create(c.name); }), 76) << c.directory << " " << c.name;
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.trouble(), c.trouble);
  }
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"PLAIN"});
}

// ---- Symbolic links ----

TEST_P(OutputFileTemporary, SymbolicLinkOfTheNameIsReplacedNeverWrittenThrough) {
  ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0755), 0);
  writeFile(path("elsewhere/target.txt"), "somebody else's file");
  run([&] {
    for (const char* linkTarget : {"elsewhere/target.txt", "elsewhere/dangling.txt"}) {
      ASSERT_EQ(::symlink(linkTarget, path(kName).c_str()), 0);
      OutputFile file(dir_);
      file.create(kName);
      file.writeText("application");
      file.endLine();
      EXPECT_EQ(readFile(path("elsewhere/target.txt")), "somebody else's file") << linkTarget;
      file.commit();

      struct stat st {};
      ASSERT_EQ(::lstat(path(kName).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << linkTarget;
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~currentUmask()) << "a new file's mode, not the link's";
      EXPECT_EQ(readFile(path(kName)), "application\r\n");
      EXPECT_EQ(readFile(path("elsewhere/target.txt")), "somebody else's file") << linkTarget;
      EXPECT_EQ(entries(path("elsewhere")), std::vector<std::string>{"target.txt"}) << linkTarget;
      EXPECT_EQ(entries(dir_), (std::vector<std::string>{kName, "elsewhere"}));
      ASSERT_EQ(::unlink(path(kName).c_str()), 0);
    }
  });
}

// ---- Refusals of an ordinary user (as root: a child process as nobody) ----

TEST_F(OutputFileTest, ReadOnlyDirectoryWithoutTheFileFails75) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const int status = inChild(dir_, true, [&] {
    OutputFile file(dir_);
    return childFailureOf([&] { file.create(kName); });
  });
  if (!skipReason(status).empty()) GTEST_SKIP() << skipReason(status);
  EXPECT_EQ(status, 75);
  EXPECT_TRUE(entries(dir_).empty());
}

TEST_F(OutputFileTest, ReadOnlyDirectoryWithWritableFileWritesItInPlace) {
  writeFile(path(kName), "an earlier, longer application\r\n", 0666);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const int status = inChild(dir_, true, [&] {
    OutputFile file(dir_);
    return childFailureOf([&] {
      file.create(kName);
      file.writeText("new");
      file.endLine();
      file.commit();
    });
  });
  if (!skipReason(status).empty()) GTEST_SKIP() << skipReason(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(path(kName)), "new\r\n");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
  EXPECT_EQ(modeOf(path(kName)), 0666u);
}

// Three answers into the file written in place, then the break: the earlier
// file is as it was, not emptied at the creation.
TEST_F(OutputFileTest, ReadOnlyDirectoryRunEndedByABreakLeavesTheEarlierFileAsItWas) {
  const std::string earlier = "an earlier application\r\nwith two lines\r\n";
  writeFile(path(kName), earlier, 0666);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const int status = inChild(dir_, true, [&] {
    FakeTerminal terminal;
    terminal.thenBreak(typed("fourth"));
    const RunResult result = runInProcess(
        terminal,
        [&](Console& console, OutputFile& file) {
          file.create(kName);
          for (const char* answer : {"Glitch", "Dallas", "214"}) {
            file.writeText(answer);
            file.endLine();
          }
          file.writeText(console.readAnswer());
          file.commit();
        },
        dir_);
    return result.exitStatus == 0 && terminal.restored ? 0 : 1;
  });
  if (!skipReason(status).empty()) GTEST_SKIP() << skipReason(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(path(kName)), earlier);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
}

TEST_F(OutputFileTest, ReadOnlyDirectoryNeverWritesThroughALink) {
  ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0777), 0);
  writeFile(path("elsewhere/target.txt"), "somebody else's file", 0666);
  ASSERT_EQ(::symlink("elsewhere/target.txt", path(kName).c_str()), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const int status = inChild(dir_, true, [&] {
    OutputFile file(dir_);
    return childFailureOf([&] { file.create(kName); });
  });
  if (!skipReason(status).empty()) GTEST_SKIP() << skipReason(status);
  EXPECT_EQ(status, 75);
  EXPECT_EQ(readFile(path("elsewhere/target.txt")), "somebody else's file");
}

TEST_F(OutputFileTest, FileTheUserMayNotWriteFails75) {
  // A write bit for the group only: the owner (and, as root, nobody) may not write.
  writeFile(path(kName), "somebody else's application", 0464);
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  const int status = inChild(dir_, true, [&] {
    OutputFile file(dir_);
    return childFailureOf([&] { file.create(kName); });
  });
  if (!skipReason(status).empty()) GTEST_SKIP() << skipReason(status);
  EXPECT_EQ(status, 75);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
  EXPECT_EQ(readFile(path(kName)), "somebody else's application");
}

// ---- Failures after the creation ----

TEST_P(OutputFileTemporary, CommitRefusedRaisesTheFailureAndRemovesTheTemporary) {
  run([&] {
    OutputFile file(dir_);
    file.create(kName);
    file.writeText("application");
    // Something takes the name before the commit: a directory with content.
    ASSERT_EQ(::mkdir(path(kName).c_str(), 0755), 0);
    writeFile(path(kName + "/inside"), "x");
    EXPECT_EQ(failureOf([&] { file.commit(); }), 75);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(temporary_files::in(dir_), 0);
  });
  EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
  EXPECT_EQ(entries(path(kName)), std::vector<std::string>{"inside"});
}

TEST_P(OutputFileTemporary, FullDiskFails61AndLeavesTheEarlierFile) {
  const std::string disk = path("disk");
  TmpfsMount mount(disk, "size=64k,mode=0755");
  if (!mount.mounted()) GTEST_SKIP() << "no small file system to fill: " << mount.refusal();
  writeFile(disk + "/" + kName, "complete first application\r\n");

  // Fill the disk, then free one page so a larger write is taken in part.
  const int filler = ::open((disk + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'f');
  off_t filled = 0;
  for (ssize_t n; (n = ::write(filler, block.data(), block.size())) > 0;) filled += n;
  ASSERT_EQ(errno, ENOSPC);
  ASSERT_GE(filled, 4096);
  ASSERT_EQ(::ftruncate(filler, filled - 4096), 0);
  ::close(filler);

  run([&] {
    OutputFile file(disk);
    file.create(kName);
    EXPECT_EQ(failureOf([&] { file.writeText(std::string(3 * 4096, 'x')); }), 61);
    EXPECT_EQ(failureOf([&] { file.endLine(); }), 61);
    EXPECT_EQ(temporary_files::in(disk), 1);  // the temporary stays until the run ends
    file.close();
    EXPECT_EQ(temporary_files::in(disk), 0);
  });
  EXPECT_EQ(entries(disk), (std::vector<std::string>{"FILLER", kName}));
  EXPECT_EQ(readFile(disk + "/" + kName), "complete first application\r\n");
}

TEST_F(OutputFileTest, ReadOnlyFileSystemFails70) {
  const std::string disk = path("disk");
  TmpfsMount mount(disk, "size=64k", MS_RDONLY);
  if (!mount.mounted()) GTEST_SKIP() << "no read-only file system to try: " << mount.refusal();
  OutputFile file(disk);
  EXPECT_EQ(failureOf([&] { file.create(kName); }), 70);
  EXPECT_TRUE(entries(disk).empty());
}

// Both ways of writing, for the checks that differ between them.
struct WayOfWriting {
  const char* name;
  bool inPlace;  // the directory refuses new files: as an unprivileged user
};
const WayOfWriting kWaysOfWriting[] = {{"beside, then renamed", false}, {"in place", true}};
void PrintTo(const WayOfWriting& way, std::ostream* out) { *out << way.name; }

class OutputFileBothWays : public OutputFileTest, public ::testing::WithParamInterface<WayOfWriting> {
 protected:
  // An earlier file the child may write (and, as its owner, make read-only).
  void SetUp() override {
    OutputFileTest::SetUp();
    writeFile(path(kName), earlier_, 0666);
    if (!GetParam().inPlace) return;
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr) GTEST_SKIP() << "no user nobody here";
      ASSERT_EQ(::chown(path(kName).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  }
  int inItsChild(const std::function<int()>& check) { return inChild(dir_, GetParam().inPlace, check); }

  const std::string earlier_ = "complete first application\r\n";
};

// The file-size limit cuts the application short: failure 61 on the screen,
// exit status 1, and nothing of the new file anywhere.
TEST_P(OutputFileBothWays, FileSizeLimitFails61AndLeavesTheEarlierFile) {
  const int status = inItsChild([&] {
    const rlimit limit{256, 256};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 200;
    std::signal(SIGXFSZ, SIG_IGN);
    FakeTerminal terminal;
    const RunResult result = runInProcess(
        terminal,
        [&](Console&, OutputFile& file) {
          // Longer than the limit, as a whole application is.
          file.create(kName);
          for (int line = 0; line < 20; ++line) {
            file.writeText(std::string(40, '\xB0'));
            file.endLine();
          }
          file.commit();
        },
        dir_);
    bool shown = false;
    for (int row = 1; row <= 25; ++row) shown = shown || cellText(result.screen, row, 1, 80).find("Error 61") == 0;
    if (!shown) return 201;
    return result.exitStatus == kFailureExitStatus ? 0 : 202;
  });
  if (!skipReason(status).empty()) GTEST_SKIP() << skipReason(status);
  EXPECT_EQ(status, 0) << "200: no limit, 201: no failure line, 202: another exit status";
  EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
  EXPECT_EQ(readFile(path(kName)), earlier_);
}

// Made read-only while the form is filled in: refused at the commit as at
// the creation, also for root.
TEST_P(OutputFileBothWays, EarlierFileMadeReadOnlyBeforeTheCommitFails75) {
  const int status = inItsChild([&] {
    OutputFile file(dir_);
    return childFailureOf([&] {
      file.create(kName);
      file.writeText("a second application");
      file.endLine();
      if (::chmod(path(kName).c_str(), 0444) != 0) throw std::runtime_error("chmod");
      file.commit();
    });
  });
  if (!skipReason(status).empty()) GTEST_SKIP() << skipReason(status);
  EXPECT_EQ(status, 75);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{kName});
  EXPECT_EQ(readFile(path(kName)), earlier_);
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputFileBothWays, ::testing::ValuesIn(kWaysOfWriting),
                         [](const ::testing::TestParamInfo<WayOfWriting>& info) {
                           return std::string(info.param.inPlace ? "InPlace" : "Beside");
                         });

INSTANTIATE_TEST_SUITE_P(Kinds, OutputFileTemporary, ::testing::Values(Temporary::Unnamed, Temporary::Named),
                         temporaryName);

}  // namespace
