#pragma once
// The terminal's answers to the questions asked at start (a 24-bit colour
// read back with DECRQSS, the Secondary Device Attributes that tell the
// terminal apart, then Primary Device Attributes, which every terminal
// answers), and to the encoding probe (the cursor's place after one "£").
// Replies are taken out of the keyboard bytes for the whole session, asked
// or not, late or doubled, so they never become keys; keys typed meanwhile
// pass through in order. Pure: the caller gives the times.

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
  // The replies it reads, by how they are framed; any other private control
  // sequence (no key has one) is taken out unread.
  enum class Reply {
    SettingReport,        // DCS <parameters> ... ST: what DECRQSS asked
    SecondaryAttributes,  // CSI > <params> c
    DeviceAttributes,     // CSI ? <params> c: Primary Device Attributes, the sentinel
    CursorPosition,       // CSI <row> ; <col> R, only while asked
  };
  using TimePoint = std::chrono::steady_clock::time_point;
  // Replies are counted as answers this long after the questions; later
  // ones, and replies never asked for, are still taken out of the keys.
  static constexpr std::chrono::seconds kPatience{2};
  // A reply longer than this is none: what is held is typed.
  static constexpr std::size_t kMaxReplyBytes = 256;

  // The questions went out at `at`: the answers count from here.
  void start(TimePoint at);
  // The cursor's place was asked (the encoding probe): its report is taken
  // while the question is out, never before or after (it looks like a key).
  void expectPosition() { positionAsked_ = true; }
  // The column the cursor was reported at; none until the report came.
  std::optional<int> reportedColumn() const { return column_; }
  // The questions are out: neither their sentinel nor the patience has ended them.
  bool watching() const { return watching_; }
  // Takes the replies out of bytes that arrived at `now`, asked or not;
  // returns the rest, the typed bytes, in order. What may start a reply is
  // held for more.
  std::string filter(std::string_view bytes, TimePoint now);
  // What was held and is due: the bytes typed, where they may be keys; none
  // for a reply cut short. Ends the watch once the patience is over.
  std::string expire(TimePoint now);

  bool holding() const { return !held_.empty(); }
  // When the first byte held arrived, and when what is held is decided: an
  // Esc (maybe with "[" or "P") with nothing after it may be a key and waits
  // only the Esc delay; a reply begun waits for its rest.
  TimePoint heldSince() const { return heldSince_; }
  bool holdsPossibleKey() const { return holding() && held_.size() <= 2; }
  TimePoint decidedAt() const;

  // The sentinel's reply has come: no more replies follow.
  bool answered() const { return answered_; }
  // The colour read back was the one set: the terminal shows 24-bit colour.
  bool trueColor() const { return replies_.trueColor; }
  const ColorReplies& colorReplies() const { return replies_; }

 private:
  // The length of the reply at the start of `b`, which begins with Esc: 0
  // when `b` starts no reply (its Esc is typed), npos when more bytes are
  // needed.
  std::size_t replyAt(std::string_view b);
  std::size_t stringReplyAt(std::string_view b);
  std::size_t controlReplyAt(std::string_view b);
  // A reply taken, with its payload (the setting, or the parameters).
  void took(Reply reply, std::string_view payload);

  bool watching_ = false;
  bool answered_ = false;
  bool positionAsked_ = false;
  std::optional<int> column_;
  ColorReplies replies_;
  TimePoint until_{};
  TimePoint heldSince_{};
  std::string held_;
};

// Whether a DECRQSS reply payload ("1$r0;48:2::1:2:3m") reports the colour
// 48;2;1;2;3, in colons or semicolons, with either validity digit.
bool reportsTrueColor(std::string_view payload);
// Whether it reports a background of the 256-colour palette (48;5;N): the
// terminal took the 24-bit colour as its nearest entry.
bool reportsIndexedColor(std::string_view payload);
