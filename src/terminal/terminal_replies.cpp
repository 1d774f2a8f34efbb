#include "terminal/terminal_replies.h"

#include <algorithm>
#include <array>
#include <vector>

void ReplyWatch::start(TimePoint at) {
  watching_ = true;
  until_ = at + kPatience;
  seen_ = 0;
  held_.clear();
}

std::string ReplyWatch::stop() {
  watching_ = false;
  std::string rest;
  rest.swap(held_);
  return rest;
}

std::string ReplyWatch::expire(TimePoint now) {
  if (watching_ && now >= until_) return stop();
  return {};
}

std::string ReplyWatch::filter(std::string_view bytes, TimePoint now) {
  if (!watching_) return std::string(bytes);
  held_.append(bytes);
  seen_ += bytes.size();
  std::string typed;
  std::size_t pos = 0;
  while (pos < held_.size() && watching_) {
    const std::size_t length = replyAt(std::string_view(held_).substr(pos));
    if (length == std::string_view::npos) break;
    if (length == 0) {
      typed += held_[pos++];
    } else {
      pos += length;
    }
  }
  held_.erase(0, pos);
  if (!watching_) {
    typed += stop();
  } else if (seen_ > kMaxReplyBytes || now >= until_) {
    typed += stop();
  }
  return typed;
}

namespace {

// What a reply is, by how it is framed.
enum class Reply {
  SettingReport,     // DCS <digit> $ r <setting> ST: what DECRQSS asked
  DeviceAttributes,  // CSI ? <params> c: Primary Device Attributes, the sentinel
};

struct ReplyRow {
  char introducer;  // 'P' for a DCS string, '[' for CSI
  char marker;      // the private marker after CSI
  char final;       // the final byte after CSI
  Reply reply;
};

// One row per reply the questions bring: adding a reply is adding a row.
constexpr ReplyRow kReplyRows[] = {
    {'P', 0, 0, Reply::SettingReport},
    {'[', '?', 'c', Reply::DeviceAttributes},
};

bool isParameterByte(char c) { return static_cast<unsigned char>(c) >= 0x30 && static_cast<unsigned char>(c) <= 0x3F; }

}  // namespace

std::size_t ReplyWatch::replyAt(std::string_view b) {
  constexpr std::size_t more = std::string_view::npos;
  if (b[0] != '\x1b') return 0;
  if (b.size() < 2) return more;
  for (const ReplyRow& row : kReplyRows) {
    if (b[1] != row.introducer) continue;
    if (row.introducer == 'P') {
      // A DCS string runs to its string terminator.
      const std::size_t end = b.find("\x1b\\", 2);
      if (end == std::string_view::npos) return more;
      took(row.reply == Reply::SettingReport ? b.substr(2, end - 2) : std::string_view{}, false);
      return end + 2;
    }
    if (b.size() < 3) return more;
    if (b[2] != row.marker) continue;
    std::size_t i = 3;
    while (i < b.size() && isParameterByte(b[i])) ++i;
    if (i == b.size()) return more;
    if (b[i] != row.final) continue;
    took({}, row.reply == Reply::DeviceAttributes);
    return i + 1;
  }
  return 0;
}

void ReplyWatch::took(std::string_view setting, bool sentinel) {
  if (reportsTrueColor(setting)) trueColor_ = true;
  if (!sentinel) return;
  answered_ = true;
  watching_ = false;
}

bool reportsTrueColor(std::string_view payload) {
  // "<digit>$r<SGR>m"
  if (payload.size() < 4 || payload[0] < '0' || payload[0] > '9' || payload.substr(1, 2) != "$r" ||
      payload.back() != 'm') {
    return false;
  }
  std::vector<long> numbers;
  long n = -1;
  for (char c : payload.substr(3, payload.size() - 4)) {
    if (c >= '0' && c <= '9') {
      n = (n < 0 ? 0 : n) * 10 + (c - '0');
      if (n > 99999) n = 99999;
    } else if (c == ';' || c == ':') {
      if (n >= 0) numbers.push_back(n);
      n = -1;
    } else {
      return false;
    }
  }
  if (n >= 0) numbers.push_back(n);
  constexpr std::array<long, 5> wanted = {48, 2, 1, 2, 3};
  for (std::size_t i = 0; i + wanted.size() <= numbers.size(); ++i) {
    if (std::equal(wanted.begin(), wanted.end(), numbers.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  }
  return false;
}
