/*
 * Turns the text a bulletin board leaves for a door into a DoorInfo, or into one line saying what
 * is wrong with it. readDoor32 finds and reads the file, then hands its text to parseDoor32, whose
 * errors name the line; readDoor32 puts the file's name in front. The board's name is cleaned
 * during the parse, while the user's two names stay as written until doorText converts them.
 */
#include "service/door32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "console/cp437.h"

namespace {

constexpr int kLines = 11;
constexpr std::size_t kMaxBoardName = 40;
// A drop file is a few hundred bytes; anything much longer is not one.
constexpr std::size_t kMaxFileSize = 64 * 1024;

// Indexed by line number minus one, so the order must follow the lines of the file.
const char* const kLineNames[kLines] = {
    "the comm type",  "the comm handle",  "the baud rate",   "the board's name", "the user's record number",
    "the real name",  "the handle",       "the security level", "the minutes left", "the emulation",
    "the node number",
};

// Only spaces and tabs are cut, and text made of nothing else gives an empty view. The result
// points into the caller's text, which must outlive it.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A whole number, saturated at the ends of long long: a sysop's huge
// "minutes left" is still a number.
std::optional<long long> number(std::string_view text) {
  // Blanks around the digits are allowed, but nothing else is: an empty line, a lone "-" and "+5"
  // all give null.
  text = trimmed(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The test comes before the multiplication, so the sum cannot overflow. Once at LLONG_MAX the
    // value stays there for all further digits. The lowest result is -LLONG_MAX, which makes the
    // negation below well defined.
    value = value > (LLONG_MAX - digit) / 10 ? LLONG_MAX : value * 10 + digit;
  }
  return negative ? -value : value;
}

// An empty line counts as a line, but a line end at the very end of the text does not start
// another: "a\n" is one line. The views point into `text`, and reading stops after kLines of them.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < static_cast<std::size_t>(kLines)) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `line` counts from 1 and must not exceed kLines, or the lookup runs past the names.
std::string lineError(int line, const char* what) {
  return "line " + std::to_string(line) + " (" + kLineNames[line - 1] + ") " + what;
}

}  // namespace

std::optional<DoorInfo> parseDoor32(std::string_view text, std::string& error) {
  const std::vector<std::string_view> lines = splitLines(text);
  if (lines.size() < static_cast<std::size_t>(kLines)) {
    error = lineError(static_cast<int>(lines.size()) + 1, "is missing");
    return std::nullopt;
  }
  std::optional<long long> numbers[kLines];
  for (int line : {1, 2, 3, 5, 8, 9, 10, 11}) {
    numbers[line - 1] = number(lines[line - 1]);
    if (!numbers[line - 1]) {
      error = lineError(line, "is not a number");
      return std::nullopt;
    }
  }
  DoorInfo door;
  const long long comm = *numbers[0];
  // The range must be settled before the cast below, so that `comm` is one of the three named
  // kinds.
  if (comm < 0 || comm > 2) {
    error = lineError(1, "is not 0, 1 or 2");
    return std::nullopt;
  }
  door.comm = static_cast<DoorInfo::Comm>(comm);
  door.handle = *numbers[1];
  door.board = sanitizedBoardName(lines[3]);
  door.realName = std::string(lines[5]);
  door.alias = std::string(lines[6]);
  // Zero or less leaves timeLeft empty. The bound is applied before the minutes are built: 3600
  // becomes 1440, and so does a number saturated at LLONG_MAX.
  if (const long long minutes = *numbers[8]; minutes > 0) {
    door.timeLeft = std::chrono::minutes(std::min<long long>(minutes, kMostTimeLeft.count()));
  }
  door.ansi = *numbers[9] != 0;
  door.node = *numbers[10];
  return door;
}

std::optional<DoorInfo> readDoor32(const std::string& path, std::string& error) {
  std::string file = path;
  struct stat status {};
  // A stat that fails is not reported here: the path is then taken for a file, and the open below
  // gives the reason.
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    const std::string folder = path.ends_with('/') ? path : path + "/";
    file.clear();
    // The upper-case name is tried first and wins where both exist.
    for (const char* name : {"DOOR32.SYS", "door32.sys"}) {
      if (stat((folder + name).c_str(), &status) == 0) {
        file = folder + name;
        break;
      }
    }
    if (file.empty()) {
      error = "no DOOR32.SYS or door32.sys in " + path;
      return std::nullopt;
    }
  }
  // Read as one file of the board's, with the system's word for what fails.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = file + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // Reading stops at the end, at an error, or once the text has passed the limit, so at most one
  // buffer beyond it is held. An interrupted read appends nothing and is tried again. When the
  // size ends the loop, `n` is still the positive count of the last read and no error is seen.
  while (text.size() <= kMaxFileSize && ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  // Taken before close(), which may change errno.
  const int readError = n < 0 ? errno : 0;
  close(fd);
  if (readError != 0) {
    error = file + ": " + std::strerror(readError);
    return std::nullopt;
  }
  if (text.size() > kMaxFileSize) {
    error = file + ": too long for a drop file";
    return std::nullopt;
  }
  std::string why;
  auto door = parseDoor32(text, why);
  if (!door) error = file + ": " + why;
  return door;
}

std::string doorText(std::string_view text) {
  // The text is converted while it is being checked, so a fault found midway leaves a partial
  // result, which is thrown away for the original bytes. An "é" written in UTF-8 as C3 A9 becomes
  // the CP437 byte 82, while a lone 82 is not valid UTF-8 and stays as it is.
  std::string bytes;
  const cp437::Fault fault = cp437::decodeUtf8(text, [&](char32_t point) {
    const int byte = cp437::fromCodePoint(point);
    bytes += byte < 0 ? '?' : static_cast<char>(byte);
    return true;
  });
  // Not UTF-8: CP437 bytes as they are.
  if (fault != cp437::Fault::None) bytes = std::string(text);
  // Runs after both ways of reading, since either can yield control bytes; an escape, 0x1B, thus
  // becomes "?" and cannot start a terminal sequence.
  for (char& byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7F) byte = '?';
  }
  return bytes;
}

std::string sanitizedBoardName(std::string_view told) {
  std::string name;
  for (const char c : trimmed(told)) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    const bool mark = std::string_view(" .+-_/:()#&,!").find(c) != std::string_view::npos;
    name += letter || digit || mark ? c : '?';
    // The cut may fall just after a space inside the name, which is why blanks at the end are
    // removed once more below.
    if (name.size() == kMaxBoardName) break;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}
