#include "terminal/terminal_replies.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

constexpr std::size_t kMore = std::string_view::npos;

bool isParameterByte(char c) { return static_cast<unsigned char>(c) >= 0x30 && static_cast<unsigned char>(c) <= 0x3F; }
bool isIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }
bool isPrivateMarker(char c) { return c >= '<' && c <= '?'; }
bool isDigitOrSeparator(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// Held bytes no key begins with: a DCS string, or a CSI with a private marker.
bool onlyAReply(std::string_view held) {
  return held.size() >= 3 && (held[1] == 'P' || (held[1] == '[' && isPrivateMarker(held[2])));
}

struct ReplyRow {
  char marker;  // the private marker after CSI; 0 for none
  char final;   // the final byte
  ReplyWatch::Reply reply;
};

// One row per control sequence the questions bring: adding a reply is
// adding a row. Any other private sequence is a reply of another form.
constexpr ReplyRow kReplyRows[] = {
    {'>', 'c', ReplyWatch::Reply::SecondaryAttributes},
    {'?', 'c', ReplyWatch::Reply::DeviceAttributes},
    {0, 'R', ReplyWatch::Reply::CursorPosition},
};

}  // namespace

void ReplyWatch::start(TimePoint at) {
  watching_ = true;
  until_ = at + kPatience;
}

ReplyWatch::TimePoint ReplyWatch::decidedAt() const {
  if (holdsPossibleKey()) return heldSince_ + KeyDecoder::kEscDelay;
  return heldSince_ + KeyDecoder::kRestDelay;
}

std::string ReplyWatch::expire(TimePoint now) {
  if (watching_ && now >= until_) watching_ = false;
  if (!holding() || now < decidedAt()) return {};
  std::string held = std::exchange(held_, std::string{});
  if (onlyAReply(held)) held.clear();
  return held;
}

std::string ReplyWatch::filter(std::string_view bytes, TimePoint now) {
  std::string typed = expire(now);
  if (!holding() && bytes.find('\x1b') == std::string_view::npos) return typed.append(bytes);
  if (!holding()) heldSince_ = now;
  held_.append(bytes);
  std::size_t pos = 0;
  while (pos < held_.size()) {
    // Every reply begins with Esc: what comes before the next one is typed.
    const std::size_t escape = std::min(held_.find('\x1b', pos), held_.size());
    typed.append(held_, pos, escape - pos);
    pos = escape;
    if (pos == held_.size()) break;
    const std::size_t length = replyAt(std::string_view(held_).substr(pos));
    if (length == kMore) break;
    if (length == 0) {
      typed += held_[pos++];
    } else {
      pos += length;
    }
  }
  held_.erase(0, pos);
  // What is left held began in these bytes.
  if (pos > 0) heldSince_ = now;
  if (held_.size() > kMaxReplyBytes) typed += std::exchange(held_, std::string{});
  return typed;
}

std::size_t ReplyWatch::replyAt(std::string_view b) {
  if (b.size() < 2) return kMore;
  if (b[1] == 'P') return stringReplyAt(b);
  if (b[1] == '[') return controlReplyAt(b);
  return 0;
}

std::size_t ReplyWatch::stringReplyAt(std::string_view b) {
  if (b.size() < 3) return kMore;
  // Esc P and a letter is Alt+Shift+P and a key; a reply opens with its parameters.
  if (!isParameterByte(b[2]) && !isIntermediateByte(b[2])) return 0;
  for (std::size_t i = 3; i < b.size(); ++i) {
    if (b[i] == '\x1b') {
      if (i + 1 == b.size()) return kMore;
      if (b[i + 1] != '\\') return i;  // cut short by the next sequence: dropped
      took(Reply::SettingReport, b.substr(2, i - 2));
      return i + 2;
    }
    // A control byte (a break typed meanwhile) is no reply's.
    if (static_cast<unsigned char>(b[i]) < 0x20) return i;
  }
  return kMore;
}

std::size_t ReplyWatch::controlReplyAt(std::string_view b) {
  if (b.size() < 3) return kMore;
  const char marker = isPrivateMarker(b[2]) ? b[2] : 0;
  if (marker == 0 && !(positionAsked_ && isDigitOrSeparator(b[2]))) return 0;
  const std::size_t from = marker != 0 ? 3 : 2;
  std::size_t i = from;
  while (i < b.size() && isParameterByte(b[i])) ++i;
  const std::size_t paramsEnd = i;
  while (i < b.size() && isIntermediateByte(b[i])) ++i;
  if (i == b.size()) return kMore;
  // A private sequence cut short is no key either: its bytes are dropped.
  if (!isFinalByte(b[i])) return marker != 0 ? i : 0;
  for (const ReplyRow& row : kReplyRows) {
    if (row.marker != marker || row.final != b[i] || paramsEnd != i) continue;
    if (row.reply == Reply::CursorPosition && !positionAsked_) continue;
    took(row.reply, b.substr(from, paramsEnd - from));
    return i + 1;
  }
  // A private sequence of another form is a reply nobody asked for.
  return marker != 0 ? i + 1 : 0;
}

void ReplyWatch::took(Reply reply, std::string_view payload) {
  if (reply == Reply::CursorPosition) {
    positionAsked_ = false;
    column_ = csiParameters(payload)[1];
    return;
  }
  // Late, doubled or unasked: taken out, and nothing more.
  if (!watching_) return;
  switch (reply) {
    case Reply::SettingReport:
      if (reportsTrueColor(payload)) replies_.trueColor = true;
      if (reportsIndexedColor(payload)) replies_.indexed256 = true;
      break;
    case Reply::SecondaryAttributes:
      replies_.secondary = std::string(payload.substr(0, 32));
      break;
    case Reply::DeviceAttributes:
      answered_ = true;
      watching_ = false;
      break;
    case Reply::CursorPosition:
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
