/*
 * Splits one stream of terminal bytes into replies and typed keys, and reads the replies. After
 * start, filter gathers bytes in held_ and asks replyAt what stands at each position; replyAt
 * matches the framing against kReplyRows and hands a complete payload to took, which records it.
 * The device attributes reply, the byte limit or the deadline ends the watch, and stop then gives
 * back what is still held as typed.
 */
#include "terminal/terminal_replies.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "terminal/key_decoder.h"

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
  // took clears watching_ when the sentinel comes, so the loop must look again on each pass; bytes
  // behind that reply stay in held_ for stop.
  while (pos < held_.size() && watching_) {
    const std::size_t length = replyAt(std::string_view(held_).substr(pos));
    if (length == std::string_view::npos) break;
    if (length == 0) {
      typed += held_[pos++];
    } else {
      pos += length;
    }
  }
  // Drop the handled bytes before stop runs, or they would be typed a second time.
  held_.erase(0, pos);
  if (!watching_) {
    typed += stop();
  } else if (seen_ > kMaxReplyBytes || now >= until_) {
    typed += stop();
  }
  return typed;
}

namespace {

struct ReplyRow {
  char introducer;  // 'P' for a DCS string, '[' for CSI
  char marker;      // the private marker after CSI; 0 for none
  char final;       // the final byte after CSI
  ReplyWatch::Reply reply;
};

// One row per reply the questions bring: adding a reply is adding a row.
constexpr ReplyRow kReplyRows[] = {
    {'P', 0, 0, ReplyWatch::Reply::SettingReport},
    {'[', '>', 'c', ReplyWatch::Reply::SecondaryAttributes},
    {'[', '?', 'c', ReplyWatch::Reply::DeviceAttributes},
    {'[', 0, 'R', ReplyWatch::Reply::CursorPosition},
};

bool isParameterByte(char c) { return static_cast<unsigned char>(c) >= 0x30 && static_cast<unsigned char>(c) <= 0x3F; }
bool isDigitOrSeparator(char c) { return (c >= '0' && c <= '9') || c == ';'; }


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
      took(row.reply, b.substr(2, end - 2));
      return end + 2;
    }
    if (row.reply == Reply::CursorPosition && !positionAsked_) continue;
    if (b.size() < 3) return more;
    const std::size_t from = row.marker != 0 ? 3 : 2;
    // An arrow key, ESC [ A, fits no row here, so the result is 0 and its bytes go out as keys.
    if (row.marker != 0 ? b[2] != row.marker : !isDigitOrSeparator(b[2])) continue;
    std::size_t i = from;
    while (i < b.size() && isParameterByte(b[i])) ++i;
    if (i == b.size()) return more;
    if (b[i] != row.final) continue;
    // ESC [ > 0;136;0 c has its payload from 3 and its final byte at 10: took gets "0;136;0" and
    // 11 bytes are consumed.
    took(row.reply, b.substr(from, i - from));
    return i + 1;
  }
  return 0;
}

void ReplyWatch::took(Reply reply, std::string_view payload) {
  switch (reply) {
    case Reply::SettingReport:
      if (reportsTrueColor(payload)) replies_.trueColor = true;
      if (reportsIndexedColor(payload)) replies_.indexed256 = true;
      break;
    case Reply::SecondaryAttributes:
      replies_.secondary = std::string(payload.substr(0, 32));
      break;
    case Reply::CursorPosition:
      // One report per question: a later one is typed again.
      positionAsked_ = false;
      column_ = csiParameters(payload)[1];
      break;
    case Reply::DeviceAttributes:
      answered_ = true;
      watching_ = false;
      break;
  }
}

namespace {

// The numbers of a DECRQSS reply for the SGR ("<digit>$r<SGR>m"), colons
// and semicolons alike; none when it is no such reply.
std::vector<long> reportedSgr(std::string_view payload) {
  if (payload.size() < 4 || payload[0] < '0' || payload[0] > '9' || payload.substr(1, 2) != "$r" ||
      payload.back() != 'm') {
    return {};
  }
  std::vector<long> numbers;
  // -1 means no digit yet, so an empty field adds nothing: "1$r0;48:2::1:2:3m" gives 0, 48, 2, 1,
  // 2, 3.
  long n = -1;
  for (char c : payload.substr(3, payload.size() - 4)) {
    if (c >= '0' && c <= '9') {
      n = (n < 0 ? 0 : n) * 10 + (c - '0');
      // The cap keeps the next multiplication by ten within a long, however many digits come.
      if (n > 99999) n = 99999;
    } else if (c == ';' || c == ':') {
      if (n >= 0) numbers.push_back(n);
      n = -1;
    } else {
      return {};
    }
  }
  if (n >= 0) numbers.push_back(n);
  return numbers;
}

bool reportsRun(std::string_view payload, std::span<const long> wanted) {
  const std::vector<long> numbers = reportedSgr(payload);
  // Adding to i, not subtracting from the size, keeps a list shorter than `wanted` from wrapping
  // round.
  for (std::size_t i = 0; i + wanted.size() <= numbers.size(); ++i) {
    if (std::equal(wanted.begin(), wanted.end(), numbers.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  }
  return false;
}

}  // namespace

bool reportsTrueColor(std::string_view payload) {
  // The colour kColorQuestions sets; the two must change together.
  constexpr std::array<long, 5> wanted = {48, 2, 1, 2, 3};
  return reportsRun(payload, wanted);
}

bool reportsIndexedColor(std::string_view payload) {
  constexpr std::array<long, 2> wanted = {48, 5};
  return reportsRun(payload, wanted);
}
