/*
 * Makes the names under which finished applications are stored and finds a role back from such a
 * name. Making runs from the clock and the kernel's random bytes into inboxName; recognising takes
 * the name apart by fixed positions and tries each role's file name as its tail. Both directions
 * rest on the same alphabet and the two length constants, so a change to the layout has to be made
 * on both sides. No state is kept between calls.
 */
#include "appfile/inbox_name.h"

#include <sys/random.h>

#include <array>
#include <cerrno>

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kStampLength = kInboxStampLength;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Expects digits only, which is why isInboxName checks each stamp position before isRealTime gets
// here. At most four digits are passed, so the int cannot overflow.
int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// `month` must be 1 to 12, since it indexes the table. February has 29 days in 2024 and 2000, but
// 28 in 1900.
int daysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// "YYYYMMDDTHHMMSSZ", its digits checked: a time that happened. Second 60
// is none: the stamps come from a time_t, which counts no leap second.
bool isRealTime(std::string_view stamp) {
  // "20261224T235959Z" gives 2026, 12 and 24; the T at position 8 is skipped, so the hour starts
  // at 9.
  const int year = number(stamp.substr(0, 4));
  const int month = number(stamp.substr(4, 2));
  const int day = number(stamp.substr(6, 2));
  // The month's range is tested first, so daysInMonth is not reached with a month outside its
  // table.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
  return number(stamp.substr(9, 2)) <= 23 && number(stamp.substr(11, 2)) <= 59 && number(stamp.substr(13, 2)) <= 59;
}

}  // namespace

std::string inboxName(std::string_view fileName, std::time_t when, std::string_view randomPart) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  std::array<char, kStampLength + 1> stamp{};
  std::strftime(stamp.data(), stamp.size(), "%Y%m%dT%H%M%SZ", &utc);
  return std::string(stamp.data()) + "-" + std::string(randomPart) + "-" + std::string(fileName);
}

std::string randomInboxPart() {
  std::string part;
  // Bytes past the largest multiple of the alphabet's size are drawn again,
  // so every character is equally likely. Bounded: the kernel's generator
  // does not keep giving such bytes.
  for (int round = 0; round < 16 && part.size() < kInboxRandomLength; ++round) {
    std::array<unsigned char, 16> bytes{};
    const ssize_t n = getrandom(bytes.data(), bytes.size(), 0);
    // An interrupted call uses up one of the 16 rounds but keeps the characters drawn so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    for (ssize_t i = 0; i < n && part.size() < kInboxRandomLength; ++i) {
      // 256 % 36 is 4, so the limit is 252: byte 251 gives index 35, the '9', while 252 to 255 are
      // dropped.
      const unsigned limit = 256 - 256 % kAlphabet.size();
      if (bytes[static_cast<std::size_t>(i)] < limit) part += kAlphabet[bytes[static_cast<std::size_t>(i)] % kAlphabet.size()];
    }
  }
  return part.size() == kInboxRandomLength ? part : std::string{};
}

bool isInboxName(std::string_view name, std::string_view fileName) {
  const std::size_t prefix = kStampLength + 1 + kInboxRandomLength + 1;
  // The exact length comes first, so the indexes below stay inside the name: 24 characters of
  // prefix and 12 of "ZANK-APP.ART" make 36.
  if (name.size() != prefix + fileName.size() || name.substr(prefix) != fileName) return false;
  for (std::size_t i = 0; i < kStampLength; ++i) {
    const char c = name[i];
    const bool ok = i == 8 ? c == 'T' : i == 15 ? c == 'Z' : isDigit(c);
    if (!ok) return false;
  }
  if (!isRealTime(name.substr(0, kStampLength))) return false;
  if (name[kStampLength] != '-' || name[prefix - 1] != '-') return false;
  for (std::size_t i = kStampLength + 1; i < prefix - 1; ++i) {
    if (kAlphabet.find(name[i]) == std::string_view::npos) return false;
  }
  return true;
}

InboxNamer stampedInboxNames() {
  return [](std::string_view fileName) {
    // Without a random part the namer returns an empty name, which its caller has to take as a
    // failure.
    const std::string random = randomInboxPart();
    return random.empty() ? std::string{} : inboxName(fileName, std::time(nullptr), random);
  };
}

std::optional<Role> inboxRole(std::string_view name) {
  for (const RoleInfo& info : roleTable) {
    if (isInboxName(name, info.fileName)) return info.role;
  }
  return std::nullopt;
}

std::optional<Role> roleOfPlacedFile(std::string_view path) {
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name. A
  // path ending in a slash leaves an empty name, which matches no role.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (const auto role = inboxRole(name)) return role;
  for (const RoleInfo& info : roleTable) {
    if (info.fileName == name) return info.role;
  }
  return std::nullopt;
}

std::string roleWordOfPlacedFile(const std::string& path) {
  const auto role = roleOfPlacedFile(path);
  return role ? std::string(roleName(*role)) : std::string("-");
}
