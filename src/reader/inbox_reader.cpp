/*
 * Sorts the files of one or more folders into a single listing, or turns one named file into
 * readable text. For a listing, each name goes through folderEntry and entryOf, which judge it by
 * its name first and by its content only if the name fits; the entries of all folders are then
 * sorted together and written as one string. Showing a file uses the same bounded read and the
 * same parser, but follows links and stops at the first problem. A fault in one file becomes a
 * status and reason in its entry, whereas a folder that cannot be read ends the listing before
 * anything reaches `out`.
 */
#include "reader/inbox_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "appfile/application_writer.h"
#include "reader/reader_text.h"
#include "appfile/inbox_name.h"

namespace {

// Exactly the length of "2026-12-24 23:59:59": 10 for the date, 1 for the gap, 8 for the time.
constexpr std::size_t kReceivedWidth = 19;
constexpr std::size_t kRoleWidth = 8;
constexpr std::size_t kHandleWidth = 16;
constexpr std::string_view kGap = "  ";

// A file's bytes, no more than an application can hold and one byte more,
// or why they cannot be had.
struct Content {
  std::string bytes;
  // Empty means the read succeeded; empty `bytes` alone does not mean failure. When this is set,
  // `bytes` may still hold what was read before the error.
  std::string problem;
  bool symbolicLink = false;  // refused as one, unread
};

// An inbox file is taken as it stands in the folder, never through a link
// someone put there under an application's name; a path the reader names
// is followed as any program follows it.
enum class Links { Refuse, Follow };

Content refusedLink() { return {{}, "a symbolic link", true}; }

// The descriptor of a regular file, or why there is none.
struct Opened {
  // At 0 or above, the caller owns it and must close it; below 0, `refused` holds the reason.
  int fd = -1;
  Content refused;
};

// Never waits: a FIFO or a device under an application's name is no file
// to read, and is not opened.
Opened openRegular(int dirFd, const char* name, Links links) {
  const bool refuse = links == Links::Refuse;
  struct stat info {};
  // Without following, the look describes the link itself, so the S_ISLNK test below can only
  // succeed under Links::Refuse. Under Links::Follow a link is resolved here, and a dangling one
  // ends with the system's error.
  if (fstatat(dirFd, name, &info, refuse ? AT_SYMLINK_NOFOLLOW : 0) != 0) return {-1, {{}, std::strerror(errno)}};
  if (S_ISLNK(info.st_mode)) return {-1, refusedLink()};
  if (S_ISDIR(info.st_mode)) return {-1, {{}, "a folder, not a file"}};
  if (!S_ISREG(info.st_mode)) return {-1, {{}, "not a regular file"}};
  // The name may have changed hands since the look, so the flags cover that case: O_NONBLOCK keeps
  // a FIFO from waiting for a writer, O_NOCTTY keeps a terminal from becoming the controlling one,
  // and O_NOFOLLOW makes a link fail with ELOOP.
  const int fd = openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (refuse ? O_NOFOLLOW : 0));
  // What was put in its place since the look is checked again.
  if (fd < 0) return {-1, refuse && errno == ELOOP ? refusedLink() : Content{{}, std::strerror(errno)}};
  // This asks the open descriptor, which stays on the same file whatever happens to the name.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {-1, {{}, "not a regular file"}};
  }
  return {fd, {}};
}

Content readBounded(int dirFd, const char* name, Links links) {
  Opened opened = openRegular(dirFd, name, links);
  if (opened.fd < 0) return std::move(opened.refused);
  Content content;
  // The extra byte lets an oversized file differ from one exactly at the maximum without reading
  // the rest of it.
  const std::size_t limit = maxApplicationSize() + 1;
  std::array<char, 4096> buffer{};
  while (content.bytes.size() < limit) {
    // The smaller of the two sizes keeps the total from passing the limit: were it 5000, the first
    // full read would take 4096 bytes and the next ask for 904.
    const ssize_t n = ::read(opened.fd, buffer.data(), std::min(buffer.size(), limit - content.bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      content.problem = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    content.bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(opened.fd);
  return content;
}

std::string padded(std::string text, std::size_t width) {
  // Longer text comes back uncut and pushes the later columns right. The width counts bytes, so
  // this suits only text with one column to a byte.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// "20261224T235959Z" as "2026-12-24" and "23:59:59", joined by `between`.
std::string received(std::string_view stamp, std::string_view between) {
  std::string out;
  // The cuts skip the "T" at index 8 and the "Z" at 15. A stamp shorter than 13 characters would
  // make substr throw, so pass only stamps taken from an accepted inbox name.
  out.append(stamp.substr(0, 4)).append("-").append(stamp.substr(4, 2)).append("-").append(stamp.substr(6, 2));
  out.append(between);
  out.append(stamp.substr(9, 2)).append(":").append(stamp.substr(11, 2)).append(":").append(stamp.substr(13, 2));
  return out;
}

std::string_view statusWord(InboxEntry::Status status) {
  switch (status) {
    case InboxEntry::Status::Ok: return "ok";
    case InboxEntry::Status::Damaged: return "damaged";
    case InboxEntry::Status::Unreadable: return "unreadable";
    case InboxEntry::Status::Stray: break;
  }
  return "stray";
}

// Written whole; a failure said on `err`.
bool written(const std::string& text, std::FILE* out, std::FILE* err) {
  // Cleared so that a failure that sets no errno is reported as EIO and not as some earlier call's
  // error. The flush counts as part of the write, since buffered text may fail only there.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0) return true;
  std::fprintf(err, "zank-app: standard output: %s\n", std::strerror(errno != 0 ? errno : EIO));
  return false;
}

int failed(std::FILE* err, const std::string& path, GlyphEncoding encoding, const std::string& why) {
  std::fprintf(err, "zank-app: %s: %s\n", shownName(path, encoding).c_str(), why.c_str());
  return 1;
}

// The entry of one name in an open folder.
InboxEntry folderEntry(int dirFd, const std::string& name) {
  // A name that does not fit is settled here, and its file is never opened.
  if (!inboxRole(name)) return entryOf(name, {});
  const Content content = readBounded(dirFd, name.c_str(), Links::Refuse);
  if (content.symbolicLink) return strayEntry(name, content.problem);
  // Run even after a failed read, because it fills in the role and stamp from the name. The status
  // is then overridden and the handle cleared, as the bytes read before the error might have
  // parsed.
  InboxEntry entry = entryOf(name, content.bytes);
  if (!content.problem.empty()) {
    entry.status = InboxEntry::Status::Unreadable;
    entry.handle.clear();
    entry.reason = content.problem;
  }
  return entry;
}

// Why `dir` cannot be read, or nothing once its entries are in `entries`.
std::string readFolder(const std::string& dir, std::vector<InboxEntry>& entries) {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return std::strerror(errno);
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It
    // has to be cleared on every round, since folderEntry's own calls may set it.
    errno = 0;
    const dirent* found = readdir(folder);
    if (found == nullptr) {
      // Kept before closedir, which may change errno.
      error = errno;
      break;
    }
    const std::string name = found->d_name;
    if (name != "." && name != ".." && !isTemporaryName(name)) entries.push_back(folderEntry(dirfd(folder), name));
  }
  closedir(folder);
  return error != 0 ? std::strerror(error) : std::string();
}

}  // namespace

// Any leading dot counts, so every hidden file is left out of the listing instead of appearing as
// stray.
bool isTemporaryName(std::string_view name) { return name.starts_with('.'); }

InboxEntry strayEntry(std::string name, std::string reason) {
  InboxEntry entry;
  entry.name = std::move(name);
  entry.reason = std::move(reason);
  return entry;
}

InboxEntry entryOf(std::string name, std::string_view bytes) {
  const std::optional<Role> role = inboxRole(name);
  if (!role) return strayEntry(std::move(name), "not an inbox name");
  InboxEntry entry;
  entry.role = role;
  entry.stamp = name.substr(0, kInboxStampLength);
  ReadApplication read = readApplication(bytes, entry.role);
  if (read.application) {
    entry.status = InboxEntry::Status::Ok;
    entry.handle = read.application->handle();
  } else {
    entry.status = InboxEntry::Status::Damaged;
    entry.reason = std::move(read.damage);
  }
  // Moved last, because the stamp above is cut from it.
  entry.name = std::move(name);
  return entry;
}

void sortNewestFirst(std::vector<InboxEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const InboxEntry& a, const InboxEntry& b) {
    // Entries with a stamp come before those without. Stamps are fixed-width with the largest unit
    // first, so comparing them as text compares the times; equal stamps fall back to the name,
    // descending, while names without a stamp run ascending.
    if (a.stamp.has_value() != b.stamp.has_value()) return a.stamp.has_value();
    if (a.stamp) return *a.stamp != *b.stamp ? *a.stamp > *b.stamp : a.name > b.name;
    return a.name < b.name;
  });
}


std::string tableHeading() {
  return padded("RECEIVED (UTC)", kReceivedWidth) + std::string(kGap) + padded("ROLE", kRoleWidth) +
         std::string(kGap) + padded("HANDLE", kHandleWidth) + std::string(kGap) + "FILE\n";
}

std::string tableLine(const InboxEntry& entry, GlyphEncoding encoding) {
  const bool ok = entry.status == InboxEntry::Status::Ok;
  std::string line = padded(entry.stamp ? received(*entry.stamp, " ") : "-", kReceivedWidth);
  line.append(kGap).append(padded(entry.role ? std::string(roleName(*entry.role)) : "-", kRoleWidth));
  // One glyph a byte: the handle is cut and padded by its bytes.
  const std::string_view handle = std::string_view(entry.handle).substr(0, kHandleWidth);
  line.append(kGap).append(ok ? shownGlyphs(handle, encoding) : "-");
  // Padding is worked out from the handle's own bytes, since a glyph may take several bytes in
  // UTF-8 and padded() would then add too few spaces. A 5-byte handle gets 11 spaces, the "-" gets
  // 15; the cut to 16 above keeps the subtraction from wrapping.
  line.append(kHandleWidth - (ok ? handle.size() : 1), ' ');
  line.append(kGap).append(shownName(entry.folder.empty() ? entry.name : entry.folder + "/" + entry.name, encoding));
  if (!ok) {
    const bool stray = entry.status == InboxEntry::Status::Stray;
    line.append(kGap).append(stray ? "not an application" : statusWord(entry.status)).append(": ").append(entry.reason);
  }
  return line + "\n";
}

std::string jsonLine(const InboxEntry& entry) {
  const bool ok = entry.status == InboxEntry::Status::Ok;
  std::string line = "{\"received\":";
  line += entry.stamp ? jsonString(received(*entry.stamp, "T") + "Z") : "null";
  line += ",\"role\":";
  line += entry.role ? jsonString(roleName(*entry.role)) : "null";
  line += ",\"handle\":";
  // The whole handle, not cut to the table's width. Unknown values are null, while "folder" and
  // "reason" are left out when they do not apply.
  line += ok ? jsonString(shownGlyphs(entry.handle, GlyphEncoding::Utf8)) : "null";
  line += ",\"file\":" + jsonString(percentEncoded(entry.name));
  if (!entry.folder.empty()) line += ",\"folder\":" + jsonString(percentEncoded(entry.folder));
  line += ",\"status\":" + jsonString(statusWord(entry.status));
  if (!ok) line += ",\"reason\":" + jsonString(entry.reason);
  return line + "}\n";
}

std::string shownApplication(const Application& application, GlyphEncoding encoding) {
  const RoleInfo& info = roleInfo(application.role);
  std::string out;
  for (const std::string& line : ApplicationWriter::headerBox(info.formTitle)) {
    // The line end is added after the conversion; inside it, the line feed would turn into a
    // glyph.
    out += shownGlyphs(line, encoding) + "\n";
  }
  out.append(static_cast<std::size_t>(info.headerGap), '\n');
  for (const AnswerLine& line : application.lines) {
    out += shownGlyphs(ApplicationWriter::fieldPrefix(line.line, info.fileLabelWidth) + line.answer, encoding) + "\n";
  }
  return out;
}

int listInbox(const std::vector<std::string>& dirs, bool json, GlyphEncoding encoding, std::FILE* out, std::FILE* err) {
  std::vector<InboxEntry> entries;
  for (const std::string& dir : dirs) {
    if (const std::string why = readFolder(dir, entries); !why.empty()) return failed(err, dir, encoding, why);
    if (dirs.size() < 2) continue;
    // Walks back over the entries this folder just added and stops at the first one already tagged
    // by an earlier folder. With 3 entries from the first and 2 from the second, the second pass
    // tags 2. An empty `dir` cannot get here, as opendir fails on it.
    for (auto entry = entries.rbegin(); entry != entries.rend() && entry->folder.empty(); ++entry) entry->folder = dir;
  }
  sortNewestFirst(entries);
  // An empty inbox therefore prints the heading alone, or nothing at all as JSON, and still
  // returns 0.
  std::string text = json ? "" : tableHeading();
  for (const InboxEntry& entry : entries) text += json ? jsonLine(entry) : tableLine(entry, encoding);
  return written(text, out, err) ? 0 : 1;
}

int showApplication(const std::string& path, GlyphEncoding encoding, std::FILE* out, std::FILE* err) {
  const Content content = readBounded(AT_FDCWD, path.c_str(), Links::Follow);
  // Checked before parsing, so a partly read file is never shown as an application.
  if (!content.problem.empty()) return failed(err, path, encoding, content.problem);
  const ReadApplication read = readApplication(content.bytes, roleOfPlacedFile(path));
  if (!read.application) return failed(err, path, encoding, "damaged: " + read.damage);
  return written(shownApplication(*read.application, encoding), out, err) ? 0 : 1;
}
