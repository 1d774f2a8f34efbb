/*
 * Checks what listInbox and showApplication write and return, against real files in temporary
 * directories. Small helpers put whole, damaged and stray entries in place, and the Inbox fixture
 * gathers them in one folder. The captured helper then runs a call with two in-memory streams and
 * hands back its status and both texts, which the tests mostly compare to the byte. Status 0 goes
 * with a listing or a shown application, status 1 with one "zank-app: " line on the error stream.
 */
#include "reader/inbox_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "support/placed_application.h"
#include "support/temp_directory.h"

namespace {

// Reads in binary, so CR LF pairs and control bytes come back as stored. A file that cannot be
// opened gives an empty string, as the iterators meet at once.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are written out before the function returns and the next call can read
// them.
void putFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Shortens the shared helper to what varies here: the stamp with its random part, the role and the
// handle. The stamp and random part begin the file's name, and the role decides its ending, such
// as .ART for an artist.
void placeApplication(const TempDirectory& inbox, const std::string& stampAndRandom, Role role, std::string handle) {
  placeApplication(inbox.path(), stampAndRandom, role, answersWithHandle(std::move(handle)));
}

// What a call wrote to its two streams, and what it returned.
struct Captured {
  // Starts at a value that is neither 0 nor 1, the two statuses the tests expect.
  int status = -1;
  std::string out, err;
};

// Runs a call that takes an output and an error FILE* and returns an int. Both streams write to
// memory that open_memstream allocates and grows, so no real terminal or file is involved.
template <typename Call>
Captured captured(Call call) {
  char* outBuffer = nullptr;
  char* errBuffer = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outBuffer, &outSize);
  std::FILE* err = open_memstream(&errBuffer, &errSize);
  Captured result;
  result.status = call(out, err);
  // Closing comes before reading: the buffer pointers and sizes are set only once a memory stream
  // is flushed or closed.
  std::fclose(out);
  std::fclose(err);
  // Copies by size rather than up to a terminator, so a zero byte in the output would not cut the
  // text short.
  result.out.assign(outBuffer, outSize);
  result.err.assign(errBuffer, errSize);
  // The buffers belong to the caller after fclose and are released here, once the strings hold
  // their own copies.
  std::free(outBuffer);
  std::free(errBuffer);
  return result;
}

// A handle that is long and holds controls: a face, a line feed, an escape.
const std::string kHostileHandle = "\x01Zed\n\x1b[2J Overlong Handle";

// Applications of three roles, one damaged and one whose name says another
// role, a temporary in progress, a stray file, inbox names that are a
// folder and a FIFO, a name whose time never was, and inbox names that link
// to an application and a FIFO outside the inbox.
struct Inbox {
  // Entries are placed out of time order, so a listing that is sorted as expected cannot owe that
  // to the order of creation.
  Inbox() {
    placeApplication(outside, "20261224T140000Z-HHHHHH", Role::Artist, "Linked");
    mkfifo(outside.file("pipe").c_str(), 0600);
    // Both links carry well-formed inbox names, so being a link is the one reason for the listing
    // to refuse them.
    symlink(outside.file("20261224T140000Z-HHHHHH-ZANK-APP.ART").c_str(),
            dir.file("20261224T140000Z-HHHHHH-ZANK-APP.ART").c_str());
    symlink(outside.file("pipe").c_str(), dir.file("20261224T150000Z-JJJJJJ-ZANK-APP.MUS").c_str());
    // The name has the right shape but stands for month 13, hour 25, minute 61 and second 99, so
    // it must be listed as a stray without a time.
    placeApplication(dir, "20261324T256199Z-GGGGGG", Role::Artist, "Impossible");
    placeApplication(dir, "20261224T235959Z-K3F9QA", Role::Artist, "Glitch");
    placeApplication(dir, "20261224T120000Z-AAAAAA", Role::Courier, kHostileHandle);
    // The literal is split because a hex escape takes all hex digits that follow: "\xffAcid" would
    // swallow the A and the c. Byte 0xFF is CP437's no-break space, shown as U+00A0 in UTF-8.
    placeApplication(dir, "20261101T080910Z-BBBBBB", Role::Modder, "\xff" "Acid\xff");
    placeApplication(dir, "20261224T110000Z-FFFFFF", Role::Artist, "Renamed");
    // The header still says artist while the name now says distro, which is the mismatch the tests
    // expect to be reported.
    std::rename(dir.file("20261224T110000Z-FFFFFF-ZANK-APP.ART").c_str(),
                dir.file("20261224T110000Z-FFFFFF-ZANK-APP.DIS").c_str());
    placeApplication(dir, "20261224T130000Z-CCCCCC", Role::Writer, "Cut");
    const std::string cut = dir.file("20261224T130000Z-CCCCCC-ZANK-APP.WRT");
    putFile(cut, fileText(cut).substr(0, 300));
    putFile(dir.file(".zank-app-1a2b3c4d.tmp"), "half an application");
    putFile(dir.file("notes.txt"), "not one\r\n");
    // A valid name on a folder: the listing still takes time and role from the name, and reports
    // the entry as unreadable.
    mkdir(dir.file("20260101T000000Z-DDDDDD-ZANK-APP.MUS").c_str(), 0700);
    // A plain blocking open of a FIFO for reading waits for a writer. None ever comes here, so a
    // reader that opened it that way would hang the test.
    mkfifo(dir.file("20250101T000000Z-EEEEEE-ZANK-APP.DIS").c_str(), 0600);
  }
  TempDirectory outside, dir;
};

// Entries with a valid name come first, newest to oldest; strays follow in order of name with
// dashes for time, role and handle. A damaged or unreadable entry keeps the time and role its name
// gives. The handle column is 16 glyphs wide, so the long handle is cut after "Overlo", counted in
// glyphs and not in UTF-8 bytes.
TEST(InboxReader, ListsTheInboxNewestFirstInColumns) {
  const Inbox inbox;
  const Captured list = captured([&](std::FILE* out, std::FILE* err) {
    return listInbox(inbox.dir.path(), false, GlyphEncoding::Utf8, out, err);
  });
  // Damaged, unreadable and stray entries are part of a good listing: they change neither the
  // status nor the error stream.
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.out,
            "RECEIVED (UTC)       ROLE      HANDLE            FILE\n"
            "2026-12-24 23:59:59  artist    Glitch            20261224T235959Z-K3F9QA-ZANK-APP.ART\n"
            "2026-12-24 13:00:00  writer    -                 20261224T130000Z-CCCCCC-ZANK-APP.WRT"
            "  damaged: cut short: line 4 has no line end\n"
            "2026-12-24 12:00:00  courier   ☺Zed◙←[2J Overlo  20261224T120000Z-AAAAAA-ZANK-APP.CUR\n"
            "2026-12-24 11:00:00  distro    -                 20261224T110000Z-FFFFFF-ZANK-APP.DIS"
            "  damaged: the header's title is aRTiST, the name's file is ZANK-APP.DIS\n"
            "2026-11-01 08:09:10  modder    \u00a0Acid\u00a0            20261101T080910Z-BBBBBB-ZANK-APP.MDR\n"
            "2026-01-01 00:00:00  musician  -                 20260101T000000Z-DDDDDD-ZANK-APP.MUS"
            "  unreadable: a folder, not a file\n"
            "2025-01-01 00:00:00  distro    -                 20250101T000000Z-EEEEEE-ZANK-APP.DIS"
            "  unreadable: not a regular file\n"
            "-                    -         -                 20261224T140000Z-HHHHHH-ZANK-APP.ART"
            "  not an application: a symbolic link\n"
            "-                    -         -                 20261224T150000Z-JJJJJJ-ZANK-APP.MUS"
            "  not an application: a symbolic link\n"
            "-                    -         -                 20261324T256199Z-GGGGGG-ZANK-APP.ART"
            "  not an application: not an inbox name\n"
            "-                    -         -                 notes.txt  not an application: not an inbox name\n");
}

TEST(InboxReader, ListsForACp437TerminalInItsBytes) {
  const Inbox inbox;
  const Captured list = captured([&](std::FILE* out, std::FILE* err) {
    return listInbox(inbox.dir.path(), false, GlyphEncoding::Cp437, out, err);
  });
  EXPECT_EQ(list.status, 0);
  // The face and the line feed as their stand-ins, the escape as an arrow;
  // 0xFF as itself.
  EXPECT_NE(list.out.find("  courier   oZed\xdb<[2J Overlo  2026"), std::string::npos) << list.out;
  // The six bytes of the handle are padded to the 16 of the column, and two more spaces part it
  // from the file name: 12 spaces in all.
  EXPECT_NE(list.out.find("  modder    \xff" "Acid\xff            2026"), std::string::npos) << list.out;
  // The cast matters where char is signed: 0xFF would be negative there and fail the comparison
  // with 0x20.
  for (char c : list.out) EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)) << int(c);
}

// Each entry is one object on its own line, in the table's order. Handles are given in full rather
// than cut to a column, missing values are null, and a reason appears only where the status is not
// "ok".
TEST(InboxReader, ListsTheInboxAsJsonLines) {
  const Inbox inbox;
  const Captured list = captured([&](std::FILE* out, std::FILE* err) {
    return listInbox(inbox.dir.path(), true, GlyphEncoding::Cp437, out, err);
  });
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err, "");
  // UTF-8 whatever the terminal speaks.
  EXPECT_EQ(list.out,
            R"({"received":"2026-12-24T23:59:59Z","role":"artist","handle":"Glitch","file":"20261224T235959Z-K3F9QA-ZANK-APP.ART","status":"ok"})"
            "\n"
            R"({"received":"2026-12-24T13:00:00Z","role":"writer","handle":null,"file":"20261224T130000Z-CCCCCC-ZANK-APP.WRT","status":"damaged","reason":"cut short: line 4 has no line end"})"
            "\n"
            R"({"received":"2026-12-24T12:00:00Z","role":"courier","handle":"☺Zed◙←[2J Overlong Handle","file":"20261224T120000Z-AAAAAA-ZANK-APP.CUR","status":"ok"})"
            "\n"
            R"({"received":"2026-12-24T11:00:00Z","role":"distro","handle":null,"file":"20261224T110000Z-FFFFFF-ZANK-APP.DIS","status":"damaged","reason":"the header's title is aRTiST, the name's file is ZANK-APP.DIS"})"
            "\n"
            R"({"received":"2026-11-01T08:09:10Z","role":"modder","handle":")" "\u00a0Acid\u00a0" R"(","file":"20261101T080910Z-BBBBBB-ZANK-APP.MDR","status":"ok"})"
            "\n"
            R"({"received":"2026-01-01T00:00:00Z","role":"musician","handle":null,"file":"20260101T000000Z-DDDDDD-ZANK-APP.MUS","status":"unreadable","reason":"a folder, not a file"})"
            "\n"
            R"({"received":"2025-01-01T00:00:00Z","role":"distro","handle":null,"file":"20250101T000000Z-EEEEEE-ZANK-APP.DIS","status":"unreadable","reason":"not a regular file"})"
            "\n"
            R"({"received":null,"role":null,"handle":null,"file":"20261224T140000Z-HHHHHH-ZANK-APP.ART","status":"stray","reason":"a symbolic link"})"
            "\n"
            R"({"received":null,"role":null,"handle":null,"file":"20261224T150000Z-JJJJJJ-ZANK-APP.MUS","status":"stray","reason":"a symbolic link"})"
            "\n"
            R"({"received":null,"role":null,"handle":null,"file":"20261324T256199Z-GGGGGG-ZANK-APP.ART","status":"stray","reason":"not an inbox name"})"
            "\n"
            R"({"received":null,"role":null,"handle":null,"file":"notes.txt","status":"stray","reason":"not an inbox name"})"
            "\n");
}

// A stray file's name is the one thing in the listing nobody checked.
TEST(InboxReader, AStrayNameCannotForgeALine) {
  TempDirectory dir;
  // The name holds a line feed followed by a convincing table row, then the escape sequence that
  // sets a terminal's window title. The table must show these controls as glyphs and the JSON as
  // %0A, %1B and %07, so each output keeps the entry on one line.
  putFile(dir.file("x\n2026-12-24 23:59:59  artist    Forged\x1b]0;title\x07"), "");
  const Captured table = captured([&](std::FILE* out, std::FILE* err) {
    return listInbox(dir.path(), false, GlyphEncoding::Utf8, out, err);
  });
  const Captured json = captured([&](std::FILE* out, std::FILE* err) {
    return listInbox(dir.path(), true, GlyphEncoding::Utf8, out, err);
  });
  EXPECT_EQ(table.out,
            "RECEIVED (UTC)       ROLE      HANDLE            FILE\n"
            "-                    -         -                 x◙2026-12-24 23:59:59  artist    Forged←]0;title•"
            "  not an application: not an inbox name\n");
  EXPECT_EQ(json.out,
            R"({"received":null,"role":null,"handle":null,"file":"x%0A2026-12-24 23:59:59  artist    Forged%1B]0;title%07","status":"stray","reason":"not an inbox name"})"
            "\n");
}

// A script opens the file by the name it is given: bytes that are no UTF-8
// come back as %XX rather than as U+FFFD, which names no file.
TEST(InboxReader, JsonNamesAreTheBytesOfTheFilesNames) {
  TempDirectory dir;
  // Two layers are at work. Percent encoding turns controls, bytes above ASCII and the percent
  // sign itself into %XX, so decoding is unambiguous: "100%" becomes "100%25". Quotes and
  // backslashes are left to JSON's own escaping.
  const struct {
    std::string name;
    std::string json;
  } cases[] = {
      {"latin1 caf\xe9.txt", "latin1 caf%E9.txt"},
      {"utf8 caf\xc3\xa9.txt", "utf8 caf%C3%A9.txt"},
      {"percent 100%.txt", "percent 100%25.txt"},
      {"quote \"and\" back\\slash", R"(quote \"and\" back\\slash)"},
  };
  for (const auto& c : cases) putFile(dir.file(c.name), "");
  const Captured json =
      captured([&](std::FILE* out, std::FILE* err) { return listInbox(dir.path(), true, GlyphEncoding::Utf8, out, err); });
  EXPECT_EQ(json.status, 0);
  for (const auto& c : cases) {
    const std::string line =
        R"({"received":null,"role":null,"handle":null,"file":")" + c.json + R"(","status":"stray","reason":"not an inbox name"})";
    // Each line is searched for rather than the whole output compared, so the order of these
    // strays does not matter here.
    EXPECT_NE(json.out.find(line + "\n"), std::string::npos) << c.json << "\n" << json.out;
  }
  // Needs no cast: a byte above 0x7F fails the first comparison where char is signed and the
  // second where it is not.
  for (char c : json.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
}

TEST(InboxReader, AnEmptyInboxListsItsHeadingAlone) {
  TempDirectory dir;
  // A temporary in progress is no entry, so a folder holding just this one counts as empty: the
  // table keeps its heading, and the JSON output has no bytes at all.
  putFile(dir.file(".zank-app-00000000.tmp"), "");
  EXPECT_EQ(captured([&](std::FILE* out, std::FILE* err) {
              return listInbox(dir.path(), false, GlyphEncoding::Utf8, out, err);
            }).out,
            "RECEIVED (UTC)       ROLE      HANDLE            FILE\n");
  const Captured json =
      captured([&](std::FILE* out, std::FILE* err) { return listInbox(dir.path(), true, GlyphEncoding::Utf8, out, err); });
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "");
}

// Covers a folder that does not exist, a path that is a plain file, and an output that cannot be
// written. The message names the path, or standard output, followed by the system's text for the
// error.
TEST(InboxReader, AFolderOrOutputThatFailsIsOneLineAndStatusOne) {
  TempDirectory dir;
  const Captured missing = captured([&](std::FILE* out, std::FILE* err) {
    return listInbox(dir.file("gone"), false, GlyphEncoding::Utf8, out, err);
  });
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "zank-app: " + dir.file("gone") + ": No such file or directory\n");
  putFile(dir.file("plain"), "");
  const Captured notAFolder = captured([&](std::FILE* out, std::FILE* err) {
    return listInbox(dir.file("plain"), true, GlyphEncoding::Utf8, out, err);
  });
  EXPECT_EQ(notAFolder.status, 1);
  EXPECT_EQ(notAFolder.err, "zank-app: " + dir.file("plain") + ": Not a directory\n");

  placeApplication(dir, "20261224T235959Z-K3F9QA", Role::Artist, "Glitch");
  // Opening /dev/full succeeds, but writes to it fail with "No space left on device". A listing
  // this short can sit in the stream's buffer, so the error shows up only when that is flushed.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // The captured output stream is left unused, and the full device takes its place. The status is
  // read before the fclose below, so listInbox itself has to notice the failed write.
  const Captured toFull = captured([&](std::FILE*, std::FILE* err) {
    return listInbox(dir.path(), false, GlyphEncoding::Utf8, full, err);
  });
  std::fclose(full);
  EXPECT_EQ(toFull.status, 1);
  EXPECT_EQ(toFull.err, "zank-app: standard output: No space left on device\n");
}

TEST(InboxReader, ShowsOneApplicationAsItsFileShowsIt) {
  const Inbox inbox;
  const std::string name = inbox.dir.file("20261224T120000Z-AAAAAA-ZANK-APP.CUR");
  const Captured shown = captured([&](std::FILE* out, std::FILE* err) {
    return showApplication(name, GlyphEncoding::Utf8, out, err);
  });
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  // The file's own lines, CR LF as "\n", each byte as its glyph.
  std::string expected;
  // Kept in a named string because the view below points into it and must not outlive it.
  const std::string whole = fileText(name);
  std::string_view file = whole;
  // Takes one line per round and drops it with its CR LF: for "ab\r\ncd\r\n", end is 2, four bytes
  // go, and "cd" is next. Splitting on the pair leaves a lone line feed inside its line, where it
  // becomes a glyph.
  for (std::size_t end; (end = file.find("\r\n")) != std::string_view::npos; file.remove_prefix(end + 2)) {
    for (char c : file.substr(0, end)) expected += cp437::toUtf8(static_cast<std::uint8_t>(c));
    expected += "\n";
  }
  EXPECT_EQ(shown.out, expected);
  EXPECT_NE(shown.out.find("               HaNDLe ─ ☺Zed◙←[2J Overlong Handle\n"), std::string::npos) << shown.out;
  EXPECT_TRUE(shown.out.starts_with("┌────")) << shown.out;
  // Twenty line ends in all. The line feed within the handle must not add another, as it is shown
  // as a glyph.
  EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 6 + 1 + 13);

  const Captured cp437 = captured([&](std::FILE* out, std::FILE* err) {
    return showApplication(name, GlyphEncoding::Cp437, out, err);
  });
  EXPECT_EQ(cp437.status, 0);
  EXPECT_NE(cp437.out.find(cp437::fromUtf8("               HaNDLe ─ ") + "oZed\xdb<[2J Overlong Handle\n"),
            std::string::npos);
  for (char c : cp437.out) EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)) << int(c);
}

// The same faults the listing reports beside an entry make showApplication fail, and it must do so
// before any of the file has been written out.
TEST(InboxReader, ShowsNothingOfWhatIsNoApplication) {
  const Inbox inbox;
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {inbox.dir.file("20261224T130000Z-CCCCCC-ZANK-APP.WRT"), "damaged: cut short: line 4 has no line end"},
      {inbox.dir.file("20261224T110000Z-FFFFFF-ZANK-APP.DIS"),
       "damaged: the header's title is aRTiST, the name's file is ZANK-APP.DIS"},
      {inbox.dir.file("notes.txt"), "damaged: line 1 is not the header box's"},
      {inbox.dir.file("20250101T000000Z-EEEEEE-ZANK-APP.DIS"), "not a regular file"},
      {inbox.dir.file("20261224T150000Z-JJJJJJ-ZANK-APP.MUS"), "not a regular file"},  // a link to a FIFO
      {inbox.dir.file("20260101T000000Z-DDDDDD-ZANK-APP.MUS"), "a folder, not a file"},
      {inbox.dir.file("gone"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    const Captured shown =
        captured([&](std::FILE* out, std::FILE* err) { return showApplication(c.path, GlyphEncoding::Utf8, out, err); });
    EXPECT_EQ(shown.status, 1) << c.path;
    EXPECT_EQ(shown.out, "") << c.path;
    EXPECT_EQ(shown.err, "zank-app: " + c.path + ": " + c.why + "\n");
  }
}

// A path the reader names is followed to the file it links to, as any
// program follows it; the listing alone refuses links.
TEST(InboxReader, ShowsTheFileALinkTheReaderNamesLeadsTo) {
  const Inbox inbox;
  // The listing calls this same entry a stray because it is a link; shown by path, it gives the
  // application outside the inbox.
  const std::string link = inbox.dir.file("20261224T140000Z-HHHHHH-ZANK-APP.ART");
  const Captured shown =
      captured([&](std::FILE* out, std::FILE* err) { return showApplication(link, GlyphEncoding::Utf8, out, err); });
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  EXPECT_NE(shown.out.find("HaNDLe ─ Linked\n"), std::string::npos) << shown.out;
}

// A file under its own name, as a local run leaves it, or under any other
// name: the header alone says the role then.
TEST(InboxReader, ShowsAFileUnderItsOwnNameOrAnother) {
  const Inbox inbox;
  // One courier application is copied under three names, so any difference in status comes from
  // the name alone.
  const std::string courier = fileText(inbox.dir.file("20261224T120000Z-AAAAAA-ZANK-APP.CUR"));
  TempDirectory dir;
  putFile(dir.file("ZANK-APP.CUR"), courier);
  putFile(dir.file("from-the-board.txt"), courier);
  // This name claims an artist while the header says courier. A name that states a role has to
  // agree with the header, so this copy is refused; the .txt name states none and passes.
  putFile(dir.file("ZANK-APP.ART"), courier);
  auto status = [](const std::string& path) {
    return captured([&](std::FILE* out, std::FILE* err) { return showApplication(path, GlyphEncoding::Utf8, out, err); })
        .status;
  };
  EXPECT_EQ(status(dir.file("ZANK-APP.CUR")), 0);
  EXPECT_EQ(status(dir.file("from-the-board.txt")), 0);
  EXPECT_EQ(status(dir.file("ZANK-APP.ART")), 1);
}

}  // namespace

namespace {

// Each host's inbox brought together by a file sync: one listing, newest
// first across them, each entry named by its folder; a sync's hidden
// temporary is no entry, and a folder that fails fails the listing.
TEST(InboxReader, SeveralFoldersListAsOneInboxEachNamedByItsFolder) {
  // The times alternate between the folders: 12:00 and 14:00 in the first, 13:00 in the second.
  // Listing one folder after the other would therefore give the wrong order.
  TempDirectory first, second;
  placeApplication(first, "20261224T120000Z-AAAAAA", Role::Courier, "Noon");
  placeApplication(second, "20261224T130000Z-BBBBBB", Role::Artist, "One");
  placeApplication(first, "20261224T140000Z-CCCCCC", Role::Writer, "Two");
  // Neither this name nor the next may appear in the listing, though this one contains a complete
  // inbox name after its leading dot.
  putFile(second.file(".20261224T150000Z-DDDDDD-ZANK-APP.ART.Xy12Ab"), "half, as rsync writes it");
  putFile(first.file(".~tmp~"), "a sync's scratch");
  const std::vector<std::string> folders = {first.path(), second.path()};
  const Captured table = captured([&](std::FILE* out, std::FILE* err) {
    return listInbox(folders, false, GlyphEncoding::Utf8, out, err);
  });
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "RECEIVED (UTC)       ROLE      HANDLE            FILE\n"
            "2026-12-24 14:00:00  writer    Two               " + first.file("20261224T140000Z-CCCCCC-ZANK-APP.WRT") + "\n"
            "2026-12-24 13:00:00  artist    One               " + second.file("20261224T130000Z-BBBBBB-ZANK-APP.ART") + "\n"
            "2026-12-24 12:00:00  courier   Noon              " + first.file("20261224T120000Z-AAAAAA-ZANK-APP.CUR") + "\n");
  const Captured json = captured([&](std::FILE* out, std::FILE* err) {
    return listInbox(folders, true, GlyphEncoding::Utf8, out, err);
  });
  EXPECT_EQ(json.status, 0);
  // In JSON the file keeps its bare name and the folder gets a field of its own, whereas the table
  // joins the two into one path.
  EXPECT_NE(json.out.find(R"("file":"20261224T130000Z-BBBBBB-ZANK-APP.ART","folder":")" + second.path() + R"(","status":"ok")"),
            std::string::npos)
      << json.out;
  const Captured missing = captured([&](std::FILE* out, std::FILE* err) {
    // The first folder could be listed, yet nothing of it may be printed: one missing folder
    // leaves the output empty, so a partial listing is not taken for a whole one.
    return listInbox({first.path(), second.file("gone")}, false, GlyphEncoding::Utf8, out, err);
  });
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "zank-app: " + second.file("gone") + ": No such file or directory\n");
}

}  // namespace
