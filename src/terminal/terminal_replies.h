#pragma once
// The terminal's answers to the questions asked at start (a 24-bit colour
// read back with DECRQSS, the Secondary Device Attributes that tell the
// terminal apart, then Primary Device Attributes, which every terminal
// answers), and to the encoding probe (the cursor's place after one "£"). While they are outstanding the answers are taken out of
// the keyboard bytes, so they never become keys; keys typed meanwhile pass
// through in order. Pure: the caller gives the times.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What is sent: a 24-bit background in the semicolon form, the question
// what the SGR now is, the SGR reset, the terminal's identity, and the
// sentinel question.
inline constexpr std::string_view kColorQuestions = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[m\x1b[>c\x1b[c";
// Home, "£" in UTF-8 (narrow in every width table), and where the cursor
// is now: column 2 on a UTF-8 terminal, 3 where each byte is a glyph.
inline constexpr std::string_view kEncodingProbe = "\x1b[H\xc2\xa3\x1b[6n";

// What the answers said.
struct ColorReplies {
  bool trueColor = false;    // it read back the 24-bit colour it was given
  bool indexed256 = false;   // it read it back as an entry of the 256-colour palette
  std::string secondary;     // the Secondary Device Attributes' parameters ("0;136;0"); empty when none came
  friend bool operator==(const ColorReplies&, const ColorReplies&) = default;
};

class ReplyWatch {
 public:
  // The replies it takes out, by how they are framed.
  enum class Reply {
    SettingReport,        // DCS <digit> $ r <setting> ST: what DECRQSS asked
    SecondaryAttributes,  // CSI > <params> c
    DeviceAttributes,     // CSI ? <params> c: Primary Device Attributes, the sentinel
    CursorPosition,       // CSI <row> ; <col> R, only while asked
  };
  using TimePoint = std::chrono::steady_clock::time_point;
  // Replies are looked for this long after the questions, in this many
  // bytes at most; then whatever comes is typed.
  static constexpr std::chrono::seconds kPatience{2};
  static constexpr std::size_t kMaxReplyBytes = 256;

  // The questions went out at `at`.
  void start(TimePoint at);
  // The cursor's place was asked (the encoding probe): its report is taken
  // while the question is out, never before or after (it looks like a key).
  void expectPosition() { positionAsked_ = true; }
  // The column the cursor was reported at; none until the report came.
  std::optional<int> reportedColumn() const { return column_; }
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
  bool trueColor() const { return replies_.trueColor; }
  const ColorReplies& colorReplies() const { return replies_; }

 private:
  // The length of the reply at the start of `b`: 0 when `b` starts no reply
  // (its first byte is typed), npos when more bytes are needed.
  std::size_t replyAt(std::string_view b);
  // A reply taken, with its payload (the setting, or the parameters).
  void took(Reply reply, std::string_view payload);
  std::string stop();

  bool watching_ = false;
  bool answered_ = false;
  bool positionAsked_ = false;
  std::optional<int> column_;
  ColorReplies replies_;
  TimePoint until_{};
  std::size_t seen_ = 0;
  std::string held_;
};

// Whether a DECRQSS reply payload ("1$r0;48:2::1:2:3m") reports the colour
// 48;2;1;2;3, in colons or semicolons, with either validity digit.
bool reportsTrueColor(std::string_view payload);
// Whether it reports a background of the 256-colour palette (48;5;N): the
// terminal took the 24-bit colour as its nearest entry.
bool reportsIndexedColor(std::string_view payload);
