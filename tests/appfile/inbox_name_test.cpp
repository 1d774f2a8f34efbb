// Names in an inbox, and the output file that takes one without ever
// replacing a file.

#include "appfile/inbox_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "console/output_file.h"
#include "support/role_run.h"

namespace {

// Checks the names files take in an inbox directory, and the output file that stores its content
// under such a name. The first tests build names with inboxName from a file name, a time and a
// random part, then read them back through isInboxName, inboxRole and roleOfPlacedFile, so builder
// and readers have to agree. The InboxFile tests put a scripted namer in place of random names and
// count its calls, which shows when a name is drawn and how often.
TEST(InboxName, StampRandomPartAndTheFileNameInUtc) {
  const struct {
    std::time_t when;
    std::string expected;
  } cases[] = {
      {1798156799, "20261224T235959Z-K3F9QA-ZANK-APP.ART"},
      {946684800, "20000101T000000Z-K3F9QA-ZANK-APP.ART"},
      {0, "19700101T000000Z-K3F9QA-ZANK-APP.ART"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inboxName("ZANK-APP.ART", c.when, "K3F9QA"), c.expected);
    EXPECT_TRUE(isInboxName(c.expected, "ZANK-APP.ART")) << c.expected;
  }
}

TEST(InboxName, RandomPartsAreUpperCaseLettersAndDigitsAndDiffer) {
  std::set<std::string> parts;
  // Fifty draws make 1225 pairs against about 2.18 billion possible parts, so a chance repeat has
  // odds below one in a million.
  for (int i = 0; i < 50; ++i) {
    const std::string part = randomInboxPart();
    ASSERT_EQ(part.size(), kInboxRandomLength);
    // The alphabet is checked through a whole name: isInboxName refuses lower case and
    // punctuation, so a part holding either fails here.
    EXPECT_TRUE(isInboxName(inboxName("ZANK-APP.MUS", 0, part), "ZANK-APP.MUS")) << part;
    parts.insert(part);
  }
  // 36^6 choices: fifty draws that meet would mean no randomness at all.
  EXPECT_EQ(parts.size(), 50u);
}

TEST(InboxName, WhatIsNotAnInboxName) {
  // The bare file name and the hidden temporary name carry no stamp at all; the others differ from
  // a valid name in one part, so each exercises a separate check.
  for (const std::string name : {
           "ZANK-APP.ART",
           "20261224T235959Z-K3F9QA-ZANK-APP.MUS",   // another file's name
           "20261224T235959Z-k3f9qa-ZANK-APP.ART",   // lower case
           "20261224T235959Z-K3F9Q-ZANK-APP.ART",    // short random part
           "20261224X235959Z-K3F9QA-ZANK-APP.ART",
           "2026122AT235959Z-K3F9QA-ZANK-APP.ART",
           "20261224T235959Z_K3F9QA-ZANK-APP.ART",
           "20261224T235959Z-K3F9Q!-ZANK-APP.ART",
           ".zank-app-1234abcd.tmp",
       }) {
    EXPECT_FALSE(isInboxName(name, "ZANK-APP.ART")) << name;
  }
}

// The stamp is a time that happened, in UTC: the bounds of each part, and
// the leap years' 29 February.
TEST(InboxName, TheStampIsARealUtcTime) {
  // 2100 divides by 100 but not by 400 and so has no 29 February, while 2000 divides by 400 and
  // has one.
  const struct {
    std::string stamp;
    bool real;
  } cases[] = {
      {"20261224T235959Z", true},   {"20261324T256199Z", false},  // month 13, hour 25, second 99
      {"20260101T000000Z", true},   {"20260001T000000Z", false},  {"20261301T000000Z", false},
      {"20261200T000000Z", false},  {"20261231T000000Z", true},   {"20261232T000000Z", false},
      {"20260430T000000Z", true},   {"20260431T000000Z", false},  {"20260228T000000Z", true},
      {"20260229T000000Z", false},  {"20280229T000000Z", true},   {"20000229T000000Z", true},
      {"21000229T000000Z", false},  {"20261224T230000Z", true},   {"20261224T240000Z", false},
      {"20261224T005900Z", true},   {"20261224T006000Z", false},  {"20261224T000059Z", true},
      {"20261224T000060Z", false},  // no leap second: a time_t counts none
      {"19700101T000000Z", true},
  };
  for (const auto& c : cases) {
    const std::string name = c.stamp + "-K3F9QA-ZANK-APP.ART";
    EXPECT_EQ(isInboxName(name, "ZANK-APP.ART"), c.real) << name;
    // inboxRole gets no file name to compare with, yet must refuse the same stamps as isInboxName.
    EXPECT_EQ(inboxRole(name).has_value(), c.real) << name;
  }
}

// One way from a file to its role, for the log, the operator's command and
// the reader alike: an inbox name or the file's own name, exactly.
TEST(InboxName, TheRoleOfAPlacedFile) {
  for (const RoleInfo& info : roleTable) {
    const std::string placed = inboxName(info.fileName, 0, "K3F9QA");
    EXPECT_EQ(roleOfPlacedFile(placed), info.role) << placed;
    EXPECT_EQ(roleOfPlacedFile("/var/lib/zank-app/inbox/" + placed), info.role) << placed;
    EXPECT_EQ(roleOfPlacedFile(std::string("./") + std::string(info.fileName)), info.role) << info.fileName;
  }
  // Matching is exact: a change of case, a trailing space or slash, or a prefix that is no stamp
  // and random part leaves the file without a role.
  for (std::string_view path : {"zank-app.art", "ZANK-APP.ART ", "ZANK-APP.", "", "/srv/inbox/", "NOTES-ZANK-APP.ART",
                                "20261224T235959Z-K3F9Q-ZANK-APP.ART", "ZANK-APP.ART/", ".zank-app-1234abcd.tmp"}) {
    EXPECT_EQ(roleOfPlacedFile(path), std::nullopt) << path;
  }
}

// A namer that hands out the names it is given, in order.
InboxNamer namesInTurn(std::vector<std::string> names, int& asked) {
  // The counter is captured by reference so the test can read it afterwards; it must outlive the
  // namer.
  return [names = std::move(names), &asked](std::string_view fileName) {
    // The index wraps, so a single "A-" is handed out on every call; the list must not be empty,
    // or the modulo divides by zero.
    const std::string name = names[static_cast<std::size_t>(asked) % names.size()] + std::string(fileName);
    ++asked;
    return name;
  };
}

TEST(InboxFile, TheFinishedFileTakesItsNameAndLeavesNothingElse) {
  TempDirectory inbox;
  writeFile(inbox.file("ZANK-APP.ART"), "an earlier application");
  int asked = 0;
  {
    OutputFile file(inbox.path(), namesInTurn({"A-"}, asked));
    // Given in lower case, the name reaches the namer already in upper case, as the stored
    // A-ZANK-APP.ART shows.
    file.create("zank-app.art");
    EXPECT_EQ(asked, 0) << "the name is chosen only when the file is complete";
    file.writeText("ANSWER");
    file.endLine();
    file.commit();
  }
  EXPECT_EQ(inbox.entries(), (std::vector<std::string>{"A-ZANK-APP.ART", "ZANK-APP.ART"}));
  EXPECT_EQ(readFile(inbox.file("A-ZANK-APP.ART")), "ANSWER\r\n");
  EXPECT_EQ(readFile(inbox.file("ZANK-APP.ART")), "an earlier application");
}

TEST(InboxFile, ANameThatIsTakenIsNeverReplacedAndAFreshOneIsDrawn) {
  TempDirectory inbox;
  writeFile(inbox.file("A-ZANK-APP.MDR"), "another session's");
  writeFile(inbox.file("B-ZANK-APP.MDR"), "and one more");
  int asked = 0;
  OutputFile file(inbox.path(), namesInTurn({"A-", "B-", "C-"}, asked));
  file.create("ZANK-APP.MDR");
  file.writeText("MINE");
  file.commit();
  // A- and B- are taken, so the commit asks a third time and gets C-, which is free.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(inbox.entries(), (std::vector<std::string>{"A-ZANK-APP.MDR", "B-ZANK-APP.MDR", "C-ZANK-APP.MDR"}));
  EXPECT_EQ(readFile(inbox.file("A-ZANK-APP.MDR")), "another session's");
  EXPECT_EQ(readFile(inbox.file("B-ZANK-APP.MDR")), "and one more");
  EXPECT_EQ(readFile(inbox.file("C-ZANK-APP.MDR")), "MINE");
}

TEST(InboxFile, ARunThatEndsBeforeTheCommitLeavesTheInboxAsItWas) {
  TempDirectory inbox;
  int asked = 0;
  {
    OutputFile file(inbox.path(), namesInTurn({"A-"}, asked));
    file.create("ZANK-APP.WRT");
    file.writeText("half an answ");
    file.close();
  }
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(inbox.entries().empty()) << testing::PrintToString(inbox.entries());
}

TEST(InboxFile, WhenEveryNameIsTakenTheCommitFailsAndNothingIsReplaced) {
  TempDirectory inbox;
  writeFile(inbox.file("A-ZANK-APP.CUR"), "kept");
  int asked = 0;
  OutputFile file(inbox.path(), namesInTurn({"A-"}, asked));
  file.create("ZANK-APP.CUR");
  file.writeText("lost");
  // The namer can offer nothing but the taken A- name, so the commit has to give up after some
  // number of tries instead of asking forever.
  EXPECT_THROW(file.commit(), RunFailure);
  EXPECT_EQ(readFile(inbox.file("A-ZANK-APP.CUR")), "kept");
  // The output file object still exists here, so the failed commit itself must have removed the
  // temporary file.
  EXPECT_EQ(inbox.entries(), std::vector<std::string>{"A-ZANK-APP.CUR"});
}

}  // namespace
