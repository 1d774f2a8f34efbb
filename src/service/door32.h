#pragma once
// A bulletin board's drop file DOOR32.SYS: eleven lines the board writes
// before it starts a door, ended by CR LF or LF. Reading it is a pure parse
// of its text; finding and reading the file is apart, so the parse can be
// held to a table of texts.
//
//   1 comm type: 0 local (standard input and output), 1 serial, 2 telnet
//   2 the comm or socket handle: a descriptor the door inherits
//   3 baud rate
//   4 the board's software name and version
//   5 the user's record number
//   6 the user's real name
//   7 the user's handle (alias)
//   8 security level
//   9 minutes left
//  10 emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics
//  11 node number

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

struct DoorInfo {
  enum class Comm { Local = 0, Serial = 1, Telnet = 2 };
  Comm comm = Comm::Local;
  long long handle = -1;
  // As the board wrote them; doorText() makes them CP437 for the screen.
  std::string realName;
  std::string alias;
  // The time the board leaves the caller, at most kMostTimeLeft; none when
  // the board wrote 0 or less.
  std::optional<std::chrono::minutes> timeLeft;
  // Emulation 0: the caller's terminal shows plain text only; every other
  // (Avatar, RIP and Max Graphics fall back to it) shows ANSI.
  bool ansi = true;
  // For the log lines alone: the board's name, sanitized, and the node.
  std::string board;
  long long node = 0;
};

// Minutes left are read as minutes whatever the board meant: a board that
// writes seconds gives sixty times too much, which this bound and the
// session limit cut. A sysop's "unlimited" is this long too.
inline constexpr std::chrono::minutes kMostTimeLeft{24 * 60};

// The drop file's text parsed; null, with `error` naming the line, when a
// line is missing or holds no number where a number belongs. Lines past
// the eleventh are ignored.
std::optional<DoorInfo> parseDoor32(std::string_view text, std::string& error);

// The drop file at `path`, or in the folder `path` (DOOR32.SYS, else
// door32.sys), read and parsed; null with `error` set (one line, naming
// the file) when it is missing, unreadable or broken.
std::optional<DoorInfo> readDoor32(const std::string& path, std::string& error);

// A name from the drop file as CP437 bytes for an answer: read as UTF-8
// where it is valid UTF-8, else as CP437 bytes; a character without a CP437
// byte, and the control bytes 0x00-0x1F and 0x7F, become "?".
std::string doorText(std::string_view text);

// The board's name as the log shows it: letters, digits, spaces and
// ".+-_/:()#&,!" kept, any other byte "?", blanks at the ends dropped, at
// most 40 bytes.
std::string sanitizedBoardName(std::string_view told);
