#pragma once
// The group's reader of what arrived: the inbox as a table or as JSON lines
// (--list), and one application on the terminal (--show). Every answer's
// bytes go out as their glyphs (see reader/reader_text.h); a file that is no
// application, or a damaged one, is listed as such with the reason.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appfile/application_reader.h"
#include "console/cp437.h"

struct InboxEntry {
  // Damaged: an inbox name whose content is no application; Unreadable: an
  // inbox name that cannot be read as a file; Stray: not an inbox name, or
  // one that only links to a file elsewhere.
  enum class Status { Ok, Damaged, Unreadable, Stray };
  std::string name;                  // as it stands in the folder
  std::string folder;                // the folder it was found in, where several are listed
  std::optional<std::string> stamp;  // of an inbox name: "20261224T235959Z"
  std::optional<Role> role;          // of an inbox name's file name
  std::string handle;                // CP437, when Ok
  Status status = Status::Stray;
  std::string reason;  // when not Ok, one line of printable ASCII
};

// A file in progress, which the listing skips: ours,
// ".zank-app-XXXXXXXX.tmp", or a file sync's, every one of which is hidden
// (".NAME.XXXXXX" as rsync makes it).
bool isTemporaryName(std::string_view name);

// What is not an application in a folder, and why.
InboxEntry strayEntry(std::string name, std::string reason);
// The entry for `name` in a folder, its content `bytes` (read only for an
// inbox name).
InboxEntry entryOf(std::string name, std::string_view bytes);
// Newest first by the inbox name's time, then the names that have none.
void sortNewestFirst(std::vector<InboxEntry>& entries);

// The table: a heading, then one line per entry, each ending in "\n"; an
// entry of one of several folders is named by its path there.
std::string tableHeading();
std::string tableLine(const InboxEntry& entry, GlyphEncoding encoding);
// One JSON object and "\n"; always UTF-8, as JSON is. An entry of one of
// several folders names it too.
std::string jsonLine(const InboxEntry& entry);

// The application as its file shows it, each line ending in "\n".
std::string shownApplication(const Application& application, GlyphEncoding encoding);

// --list: the folders' entries as one inbox (each host's, brought together
// by a file sync); 0, or 1 with one line on `err` when a folder or `out`
// fails.
int listInbox(const std::vector<std::string>& dirs, bool json, GlyphEncoding encoding, std::FILE* out, std::FILE* err);
inline int listInbox(const std::string& dir, bool json, GlyphEncoding encoding, std::FILE* out, std::FILE* err) {
  return listInbox(std::vector<std::string>{dir}, json, encoding, out, err);
}
// --show: 0, or 1 with one line on `err` when the file cannot be read, is
// no application, or `out` fails.
int showApplication(const std::string& path, GlyphEncoding encoding, std::FILE* out, std::FILE* err);
