#pragma once
// The terminal's answers to the questions asked at start (a 24-bit colour
// read back with DECRQSS, then Primary Device Attributes, which every
// terminal answers). While they are outstanding the answers are taken out of
// the keyboard bytes, so they never become keys; keys typed meanwhile pass
// through in order. Pure: the caller gives the times.

#include <chrono>
#include <string>
#include <string_view>

// What is sent: a 24-bit background in the semicolon form, the question
// what the SGR now is, the SGR reset, and the sentinel question.
inline constexpr std::string_view kColorQuestions = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[m\x1b[c";

class ReplyWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Replies are looked for this long after the questions, in this many
  // bytes at most; then whatever comes is typed.
  static constexpr std::chrono::seconds kPatience{2};
  static constexpr std::size_t kMaxReplyBytes = 256;

  // The questions went out at `at`.
  void start(TimePoint at);
  bool watching() const { return watching_; }
  // Takes the replies out of bytes that arrived at `now`; returns the rest,
  // the typed bytes, in order. An unfinished reply is held for more.
  std::string filter(std::string_view bytes, TimePoint now);
  // Once the patience is over, watching ends; what was held is typed.
  std::string expire(TimePoint now);

  // Bytes that may start a reply wait for more until `patienceEnd()`.
  bool holding() const { return watching_ && !held_.empty(); }
  TimePoint patienceEnd() const { return until_; }

  // The sentinel's reply has come: no more replies follow.
  bool answered() const { return answered_; }
  // The colour read back was the one set: the terminal shows 24-bit colour.
  bool trueColor() const { return trueColor_; }

 private:
  // The length of the reply at the start of `b`: 0 when `b` starts no reply
  // (its first byte is typed), npos when more bytes are needed.
  std::size_t replyAt(std::string_view b);
  // A reply taken: a setting reported, or the sentinel's answer.
  void took(std::string_view setting, bool sentinel);
  std::string stop();

  bool watching_ = false;
  bool answered_ = false;
  bool trueColor_ = false;
  TimePoint until_{};
  std::size_t seen_ = 0;
  std::string held_;
};

// Whether a DECRQSS reply payload ("1$r0;48:2::1:2:3m") reports the colour
// 48;2;1;2;3, in colons or semicolons, with either validity digit.
bool reportsTrueColor(std::string_view payload);
