// The drop file DOOR32.SYS as boards write it, the names it gives the form,
// and what a door's session is limited to.

#include "service/door32.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/answers.h"
#include "console/cp437.h"
#include "navigation/program_flow.h"
#include "service/sessions.h"
#include "support/fake_terminal.h"
#include "support/role_expectations.h"
#include "support/role_run.h"
#include "support/temp_directory.h"

namespace {

// Eleven lines joined by `eol`, one of them replaced where `line` > 0.
std::string dropFile(const std::string& eol = "\r\n", int line = 0, const std::string& with = "") {
  std::vector<std::string> lines = {"2", "7", "38400", "Larkspur BBS 3.1", "12", "Dana Example", "Quill",
                                    "100", "45", "1", "3"};
  if (line > 0) lines[static_cast<std::size_t>(line - 1)] = with;
  std::string text;
  // The last line gets its `eol` too, which is why the row without a final line end cuts one byte
  // off the LF text.
  for (const std::string& each : lines) text += each + eol;
  return text;
}

// Two rows change a second line by byte position. After "0\r\n" the handle is the byte at offset
// 3, so replace(3, 1, "0") turns the 7 into 0; in the other, offset 0 is the comm type itself.
TEST(Door32, WhatABoardWritesAsItMeansIt) {
  const struct {
    const char* name;
    std::string text;
    DoorInfo::Comm comm;
    long long handle;
    // Zero and negative minutes mean that no time was told, which is not the same as no time left.
    // Large values are capped instead of refused: 2700 becomes 1440, and so does a number too long
    // for 64 bits.
    std::optional<std::chrono::minutes> timeLeft;
    // False for emulation 0 alone among the values tried; 1, 2 and 4 all give true.
    bool ansi;
    // The alias and real name stay exactly as written, control bytes and blanks included, until
    // doorText turns them into form text. The board name is cleaned while parsing: outer blanks
    // go, ESC, brackets, quotes and semicolons become `?`, and 60 characters are cut to 40.
    std::string alias, realName, board;
    long long node;
  } cases[] = {
      {"CR LF", dropFile(), DoorInfo::Comm::Telnet, 7, std::chrono::minutes(45), true, "Quill", "Dana Example",
       "Larkspur BBS 3.1", 3},
      {"LF", dropFile("\n"), DoorInfo::Comm::Telnet, 7, std::chrono::minutes(45), true, "Quill", "Dana Example",
       "Larkspur BBS 3.1", 3},
      {"no line end after the last", dropFile("\n").substr(0, dropFile("\n").size() - 1), DoorInfo::Comm::Telnet, 7,
       std::chrono::minutes(45), true, "Quill", "Dana Example", "Larkspur BBS 3.1", 3},
      {"lines past the eleventh", dropFile() + "extra\r\nmore\r\n", DoorInfo::Comm::Telnet, 7,
       std::chrono::minutes(45), true, "Quill", "Dana Example", "Larkspur BBS 3.1", 3},
      {"a local door, handle 0", dropFile("\r\n", 1, "0").replace(3, 1, "0"), DoorInfo::Comm::Local, 0,
       std::chrono::minutes(45), true, "Quill", "Dana Example", "Larkspur BBS 3.1", 3},
      {"a local door, handle -1", dropFile("\n", 2, "-1").replace(0, 1, "0"), DoorInfo::Comm::Local, -1,
       std::chrono::minutes(45), true, "Quill", "Dana Example", "Larkspur BBS 3.1", 3},
      {"blanks around numbers", dropFile("\n", 9, " 45\t"), DoorInfo::Comm::Telnet, 7, std::chrono::minutes(45), true,
       "Quill", "Dana Example", "Larkspur BBS 3.1", 3},
      {"seconds for minutes: a day at most", dropFile("\n", 9, "2700"), DoorInfo::Comm::Telnet, 7,
       std::chrono::minutes(1440), true, "Quill", "Dana Example", "Larkspur BBS 3.1", 3},
      {"a sysop's unlimited time", dropFile("\n", 9, "99999999999999999999999"), DoorInfo::Comm::Telnet, 7,
       std::chrono::minutes(1440), true, "Quill", "Dana Example", "Larkspur BBS 3.1", 3},
      {"no time told", dropFile("\n", 9, "0"), DoorInfo::Comm::Telnet, 7, std::nullopt, true, "Quill",
       "Dana Example", "Larkspur BBS 3.1", 3},
      {"negative time", dropFile("\n", 9, "-5"), DoorInfo::Comm::Telnet, 7, std::nullopt, true, "Quill",
       "Dana Example", "Larkspur BBS 3.1", 3},
      {"ASCII", dropFile("\n", 10, "0"), DoorInfo::Comm::Telnet, 7, std::chrono::minutes(45), false, "Quill",
       "Dana Example", "Larkspur BBS 3.1", 3},
      {"Avatar falls back to ANSI", dropFile("\n", 10, "2"), DoorInfo::Comm::Telnet, 7, std::chrono::minutes(45),
       true, "Quill", "Dana Example", "Larkspur BBS 3.1", 3},
      {"Max Graphics falls back to ANSI", dropFile("\n", 10, "4"), DoorInfo::Comm::Telnet, 7,
       std::chrono::minutes(45), true, "Quill", "Dana Example", "Larkspur BBS 3.1", 3},
      {"empty names", dropFile("\n", 6, "").replace(dropFile("\n", 6, "").find("Quill"), 5, ""),
       DoorInfo::Comm::Telnet, 7, std::chrono::minutes(45), true, "", "", "Larkspur BBS 3.1", 3},
      {"names as written, blanks kept", dropFile("\n", 7, " Ink Blot "), DoorInfo::Comm::Telnet, 7,
       std::chrono::minutes(45), true, " Ink Blot ", "Dana Example", "Larkspur BBS 3.1", 3},
      {"a hostile board name", dropFile("\n", 4, "  Tin\x1b[2JLantern \"v2\"; rm\t "), DoorInfo::Comm::Telnet, 7,
       std::chrono::minutes(45), true, "Quill", "Dana Example", "Tin??2JLantern ?v2?? rm", 3},
      {"a long board name", dropFile("\n", 4, std::string(60, 'B')), DoorInfo::Comm::Telnet, 7,
       std::chrono::minutes(45), true, "Quill", "Dana Example", std::string(40, 'B'), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto door = parseDoor32(c.text, error);
    // Stops the whole test, not just this row, because the lines below dereference `door`.
    ASSERT_TRUE(door) << error;
    EXPECT_EQ(door->comm, c.comm);
    EXPECT_EQ(door->handle, c.handle);
    EXPECT_EQ(door->timeLeft, c.timeLeft);
    EXPECT_EQ(door->ansi, c.ansi);
    EXPECT_EQ(door->alias, c.alias);
    EXPECT_EQ(door->realName, c.realName);
    EXPECT_EQ(door->board, c.board);
    EXPECT_EQ(door->node, c.node);
  }
}

TEST(Door32, ABrokenDropFileNamesTheLine) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "line 1 (the comm type) is missing"},
      {"2\r\n7\r\n38400\r\n", "line 4 (the board's name) is missing"},
      {dropFile().substr(0, dropFile().rfind("3\r\n")), "line 11 (the node number) is missing"},
      {dropFile("\n", 1, "telnet"), "line 1 (the comm type) is not a number"},
      {dropFile("\n", 1, "3"), "line 1 (the comm type) is not 0, 1 or 2"},
      {dropFile("\n", 2, ""), "line 2 (the comm handle) is not a number"},
      {dropFile("\n", 3, "38,400"), "line 3 (the baud rate) is not a number"},
      {dropFile("\n", 5, "12a"), "line 5 (the user's record number) is not a number"},
      {dropFile("\n", 8, "-"), "line 8 (the security level) is not a number"},
      {dropFile("\n", 9, "45 min"), "line 9 (the minutes left) is not a number"},
      {dropFile("\n", 10, "ANSI"), "line 10 (the emulation) is not a number"},
      {dropFile("\n", 11, ""), "line 11 (the node number) is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string error;
    EXPECT_FALSE(parseDoor32(c.text, error));
    // The parser knows no path, so its text starts with the line; readDoor32 puts the path and a
    // colon in front.
    EXPECT_EQ(error, c.error);
  }
}

// In a folder the upper-case name is tried first, and a path to a file is read as it stands. The
// alias in each file tells which one was read. `both` needs a file system that tells upper from
// lower case, or its second write would replace the first.
TEST(Door32, ThePathIsTheFileOrTheFolderHoldingEitherName) {
  TempDirectory upper, lower, both, none;
  writeFile(upper.file("DOOR32.SYS"), dropFile("\r\n", 7, "Upper"));
  writeFile(lower.file("door32.sys"), dropFile("\n", 7, "Lower"));
  writeFile(both.file("DOOR32.SYS"), dropFile("\r\n", 7, "Upper"));
  writeFile(both.file("door32.sys"), dropFile("\n", 7, "Lower"));
  const struct {
    std::string path;
    std::string alias;
  } found[] = {
      {upper.path(), "Upper"},
      {upper.path() + "/", "Upper"},
      {lower.path(), "Lower"},
      {both.path(), "Upper"},
      {both.file("door32.sys"), "Lower"},
  };
  for (const auto& c : found) {
    std::string error;
    const auto door = readDoor32(c.path, error);
    ASSERT_TRUE(door) << c.path << ": " << error;
    EXPECT_EQ(door->alias, c.alias) << c.path;
  }
  writeFile(none.file("DOOR.SYS"), dropFile());
  writeFile(none.file("short.sys"), "2\n7\n");
  // The text begins with a complete drop file, and lines past the eleventh are accepted, so the
  // size is the one ground for refusing it: 70 * 1024 is 71680 bytes of filler.
  writeFile(none.file("huge.sys"), dropFile() + std::string(70 * 1024, 'x'));
  TempDirectory unreadable;
  // A folder under the file's name is found but cannot be read as a file. Unlike a file without
  // read permission, it fails for root too. The error names the entry inside the folder, not the
  // folder that was asked for.
  mkdir(unreadable.file("DOOR32.SYS").c_str(), 0700);
  const struct {
    std::string path;
    std::string error;
  } broken[] = {
      {none.path(), "no DOOR32.SYS or door32.sys in " + none.path()},
      {none.file("DOOR32.SYS"), none.file("DOOR32.SYS") + ": No such file or directory"},
      {none.file("short.sys"), none.file("short.sys") + ": line 3 (the baud rate) is missing"},
      {none.file("huge.sys"), none.file("huge.sys") + ": too long for a drop file"},
      {unreadable.path(), unreadable.file("DOOR32.SYS") + ": Is a directory"},
  };
  for (const auto& c : broken) {
    std::string error;
    EXPECT_FALSE(readDoor32(c.path, error)) << c.path;
    EXPECT_EQ(error, c.error);
  }
}

// The text is judged as a whole: valid UTF-8 is converted glyph by glyph, otherwise its bytes
// stand as CP437. In both cases control bytes, 0x7f included, end up as `?`. A character without a
// glyph gives one `?`, so the six bytes of 日本 become two. The NUL row passes its length of 5,
// since a plain literal would end at the NUL.
TEST(Door32, NamesBecomeCp437ForTheForm) {
  const struct {
    std::string told;
    std::string bytes;
  } cases[] = {
      {"Quill", "Quill"},
      {"Montréal Ñandú", cp437::fromUtf8("Montréal Ñandú")},  // valid UTF-8
      {"Montr\xe9" "al", "Montr\xe9" "al"},                   // not UTF-8: CP437 bytes as they are
      {"\x82t\xe9", "\x82t\xe9"},
      {"Zoë 日本", cp437::fromUtf8("Zoë") + " ??"},          // no CP437 glyph
      {"a\tb\x1b[2Jc\x7f", "a?b?[2Jc?"},                      // control bytes
      {"\xe2\x98\xba smile", "? smile"},                      // U+263A is CP437's 0x01 glyph: a control byte
      {std::string("nul\0x", 5), "nul?x"},
      {"\xc0\xaf", "\xc0\xaf"},                               // overlong: not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(doorText(c.told), c.bytes) << testing::PrintToString(c.told);
  }
}

// The shorter of the operator's limit and the door's time wins: 60 and 45 give 45, 60 and 90 give
// 60. The idle time and the queue limit pass through unchanged.
TEST(DoorSession, TheTimeLeftBoundsTheSession) {
  const SessionLimits network{64 * 1024, std::chrono::minutes(10), std::chrono::minutes(60)};
  DoorInfo door;
  EXPECT_EQ(doorLimits(network, door).whole, std::chrono::minutes(60)) << "no time told";
  door.timeLeft = std::chrono::minutes(45);
  EXPECT_EQ(doorLimits(network, door).whole, std::chrono::minutes(45));
  EXPECT_EQ(doorLimits(network, door).idle, std::chrono::minutes(10));
  EXPECT_EQ(doorLimits(network, door).queueLimit, 64u * 1024);
  door.timeLeft = std::chrono::minutes(90);
  EXPECT_EQ(doorLimits(network, door).whole, std::chrono::minutes(60)) << "the operator's limit stands";
  SessionLimits unlimited = network;
  // Zero means no limit here, so taking the plain minimum would be wrong: with 0 and kMostTimeLeft
  // the result must be the 24 hours, not 0.
  unlimited.whole = {};
  door.timeLeft = kMostTimeLeft;
  EXPECT_EQ(doorLimits(unlimited, door).whole, std::chrono::hours(24));
}

TEST(DoorSession, OnlyAnOpenStreamSocketIsTheCallersConnection) {
  int stream[2], datagram[2], pipeEnds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_TRUE(isStreamSocket(stream[0]));
  EXPECT_FALSE(isStreamSocket(datagram[0]));
  EXPECT_FALSE(isStreamSocket(pipeEnds[0]));
  EXPECT_FALSE(isStreamSocket(-1));
  // The handle comes as a 64-bit number from the drop file. 2^40 cut down to a 32-bit int would be
  // 0, standard input, so the range has to be checked before the number is used as a descriptor.
  EXPECT_FALSE(isStreamSocket(1LL << 40));
  // Nothing in the test opens a descriptor between the close and the check, so the number is not
  // taken again by something else.
  const int closed = stream[1];
  close(closed);
  EXPECT_FALSE(isStreamSocket(closed));
  // stream[1] is left out because it is closed already; closing its number twice could hit a
  // descriptor opened since.
  for (int fd : {stream[0], datagram[0], datagram[1], pipeEnds[0], pipeEnds[1]}) close(fd);
}

// The whole program as a door runs it: the drop file's names start the
// handle and real name answers.
struct PrefillRun {
  RunResult result;
  std::string file;  // the application file it left
  Screen form;       // the form as its first answer waits
};

// Relies on the modder's entry standing first in the table of roles.
const RoleExpectation& modder() { return roleExpectations().front(); }

// Each answer's keys; then the after-form prompt and the upload notice.
PrefillRun runWithPrefill(const std::string& alias, const std::string& realName,
                          const std::vector<std::vector<Key>>& answerKeys) {
  // Empty names still get an entry with empty text, and the test without a door counts on such a
  // field starting empty.
  Answers prefill;
  prefill[AnswerField::Handle] = doorText(alias);
  prefill[AnswerField::RealName] = doorText(realName);
  FakeTerminal terminal;
  // The title, then the main menu's second item.
  terminal.then({keys::Enter}).then({keys::Right}).then({keys::Enter});
  chooseRole(terminal, Role::Modder);
  for (const std::vector<Key>& keys : answerKeys) terminal.then(keys);
  terminal.then({keys::Enter}).then({keys::Enter});
  TempDirectory directory;
  PrefillRun run;
  // The keys were all queued before this call, so the program runs through to its end here,
  // reading them in that order and writing into the temporary folder.
  run.result = runInProcess(
      terminal, [&](Console& console, OutputFile& file) { ProgramFlow::run(console, file, prefill); },
      directory.path());
  // Read into the result before the return, since `directory` is a local and does not outlive this
  // function.
  run.file = readFile(directory.file("ZANK-APP.MDR"));
  // The first frame with a visible cursor on the form's first row is the one that waits for the
  // handle. Later frames on that row already show edits, so the search stops at once. If none
  // matches, `form` stays a default Screen and the cell checks fail.
  for (const Screen& frame : terminal.frames) {
    if (frame.cursorShown() && frame.row() == modder().firstRow) {
      run.form = frame;
      break;
    }
  }
  return run;
}

// The modder's answers after the handle and the real name, each typed.
const std::vector<std::string> kRestOfModder = {"Lakeview", "555", "555-0142", "Larkspur", "to mod", "none"};

// The two lists given must bring their own Enter; the other answers get one appended. The order
// has to be that of the form's rows, because the keys are sent blindly.
std::vector<std::vector<Key>> answerKeys(const std::vector<Key>& handleKeys, const std::vector<Key>& realNameKeys) {
  std::vector<std::vector<Key>> answers = {handleKeys, realNameKeys};
  for (const std::string& answer : kRestOfModder) answers.push_back(typed(answer) + std::vector<Key>{keys::Enter});
  return answers;
}

std::string utf8Of(std::string_view cp437Bytes) {
  std::string text;
  // CP437 has one byte for each glyph, so bytes convert singly. A plain char may be signed, and a
  // byte such as 0x89 would be negative without the cast.
  for (const char byte : cp437Bytes) text += cp437::toUtf8(static_cast<std::uint8_t>(byte));
  return text;
}

// The modder's file with these two answers and the rest as typed.
std::string modderFile(const std::string& handle, const std::string& realName) {
  std::map<AnswerField, std::string> stored = {{AnswerField::Handle, utf8Of(handle)},
                                               {AnswerField::RealName, utf8Of(realName)}};
  // Rows 0 and 1 are the handle and the real name, so the rest is shifted by two: "Lakeview", at
  // index 0, goes to the field of row 2.
  for (std::size_t i = 0; i < kRestOfModder.size(); ++i) stored[modder().rows[i + 2].field] = kRestOfModder[i];
  // The expected file is built from UTF-8 answers, which is why the two names went through utf8Of
  // while the typed ones, plain ASCII, go in as they are.
  return expectedFileBytes(modder(), stored);
}

// The names are ordinary editable text in the field. Two Backspaces take "Quill" to "Qui", and
// "ote" makes it "Quiote"; Esc empties the field, and Enter after it stores an empty answer. What
// is shown and what is stored may differ: two leading blanks stand in the form but are dropped
// from the file.
TEST(DoorPrefill, TheDropFilesNamesStartTheHandleAndRealName) {
  const std::vector<Key> enter = {keys::Enter};
  const struct {
    const char* name;
    std::string alias, realName;
    std::vector<Key> handleKeys, realNameKeys;
    std::string shownHandle;            // CP437, as the form first shows it
    std::string handle, realNameAnswer;  // CP437, as the file holds them
  } cases[] = {
      {"kept", "Quill", "Dana Example", enter, enter, "Quill", "Quill", "Dana Example"},
      {"edited with Backspace", "Quill", "Dana Example",
       std::vector<Key>{keys::Backspace, keys::Backspace} + typed("ote") + enter, enter, "Quill", "Quiote",
       "Dana Example"},
      {"erased with Esc", "Quill", "Dana Example", std::vector<Key>{keys::Esc} + typed("Ink") + enter,
       std::vector<Key>{keys::Esc} + enter, "Quill", "Ink", ""},
      {"cut to the field's room", std::string(60, 'W'), "Dana Example", enter, enter, std::string(44, 'W'),
       std::string(44, 'W'), "Dana Example"},
      {"a control byte is ?", "Qu\x1bill\x07", "Dana\tExample", enter, enter, "Qu?ill?", "Qu?ill?", "Dana?Example"},
      {"UTF-8 as its CP437 glyphs", "Zoë", "Dana Éxample", enter, enter, cp437::fromUtf8("Zoë"),
       cp437::fromUtf8("Zoë"), cp437::fromUtf8("Dana Éxample")},
      {"leading blanks dropped as from any answer", "  Quill", "Dana", enter, enter, "  Quill", "Quill", "Dana"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PrefillRun run = runWithPrefill(c.alias, c.realName, answerKeys(c.handleKeys, c.realNameKeys));
    EXPECT_EQ(run.result.exitStatus, 0);
    // In the field before a key is typed, in the answers' colour, the
    // cursor after it.
    const int length = static_cast<int>(c.shownHandle.size());
    // Column 30 holds the opening bracket, and the text starts at 31. The extra cell read after
    // the name is a filler dot while there is room, or the closing bracket once all 44 places are
    // taken. `length` counts CP437 bytes, so "Zoë" is three cells, not its four UTF-8 bytes.
    EXPECT_EQ(cellText(run.form, modder().firstRow, 30, length + 2), "[" + c.shownHandle + (length < 44 ? "." : "]"));
    EXPECT_EQ(commonAttribute(run.form, modder().firstRow, 31, length), modder().inputAttr);
    // The cursor stands right behind the name, at column 36 for "Quill"; with a full field it is
    // on the closing bracket, at 75.
    EXPECT_EQ(run.form.col(), 31 + length);
    EXPECT_EQ(run.file, modderFile(c.handle, c.realNameAnswer));
  }
}

TEST(DoorPrefill, WithoutADoorEveryAnswerStartsEmpty) {
  const PrefillRun run = runWithPrefill("", "", answerKeys(typed("Quill") + std::vector<Key>{keys::Enter},
                                                           typed("Dana") + std::vector<Key>{keys::Enter}));
  EXPECT_EQ(run.result.exitStatus, 0);
  // A filler dot directly after the bracket shows that no text was put into the field.
  EXPECT_EQ(cellText(run.form, modder().firstRow, 30, 5), "[....");
  EXPECT_EQ(run.file, modderFile("Quill", "Dana"));
}

}  // namespace
