#pragma once
// The operator's log of served sessions: one line as a session begins, one
// when its start has settled, one for each application placed, one at its
// end with the reason.
// Lines are stable `key=value` fields, values with spaces or quotes quoted;
// nothing the applicant typed goes into one (the terminal type only as it
// was sanitised). The log reaches the operator, never the applicant:
// standard error where that is the operator's (socat's stderr, or systemd's
// journal, which takes each line's priority from a `<N>` before it), syslog
// where standard error is the applicant's (under SSH, or inetd's one socket
// as 0, 1 and 2), or a file.

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "service/command_line.h"
#include "session/fd.h"

struct LogField {
  std::string_view key;
  std::string value;
};

// "event=start how=telnet peer=127.0.0.1": each value as is where it is a
// plain word, else in double quotes with `"`, `\` and control bytes escaped.
std::string logLine(std::string_view event, std::span<const LogField> fields);
inline std::string logLine(std::string_view event, std::initializer_list<LogField> fields) {
  return logLine(event, std::span<const LogField>(fields.begin(), fields.size()));
}

// A line's rank, as syslog and the journal number them: failures, refusals
// and a failed command are errors, the rest news.
enum class Priority { Err = 3, Warning = 4, Info = 6 };

class SessionLog {
 public:
  enum class Where { Nowhere, Stderr, Journal, Syslog, File };

  // Where the lines go: as `--log` says; else nowhere for a local run;
  // else syslog where standard error is the applicant's, standard error
  // where it is the operator's. Standard error that is the journal takes
  // the journal's form.
  static Where choose(const CommandLine& line, bool networkSession, bool stderrIsTheApplicants, bool stderrIsTheJournal);
  // Null, with `error` set, when a log file cannot be opened. Syslog
  // without its socket logs to standard error where that is not the
  // applicant's (`stderrShared`), saying so once, else nowhere.
  static std::unique_ptr<SessionLog> open(Where where, const std::string& file, std::string& error,
                                          bool stderrShared = true);

  void write(const std::string& line, Priority priority = Priority::Info);
  Where where() const { return where_; }
  // Whether the lines go to standard error, which a child must then keep.
  bool onStderr() const { return where_ == Where::Stderr || where_ == Where::Journal; }
  // The descriptor it writes to (-1 for standard error or nowhere), for a
  // child that keeps only what it needs.
  int fd() const { return fd_.get(); }

 private:
  SessionLog(Where where, UniqueFd fd, bool stderrShared)
      : where_(where), fd_(std::move(fd)), stderrShared_(stderrShared) {}
  bool connectSyslog();
  void sendToSyslog(const std::string& line, Priority priority);
  // The syslog socket is gone: standard error where that is safe, else nowhere.
  void loseSyslog(const std::string& why);

  Where where_;
  UniqueFd fd_;  // the log file, or the syslog socket
  bool stderrShared_;
};

// Whether standard error is the same open file as standard input or output:
// what is written there reaches the applicant.
bool stderrIsTheApplicants();

// Whether standard error is the journal's stream: the device and inode that
// JOURNAL_STREAM names ("DEV:INODE") are standard error's own. A variable
// inherited past a redirection names another file.
bool stderrIsTheJournal();

// The syslog socket: ZANK_APP_SYSLOG_SOCKET where set (a test's own), else
// /dev/log.
std::string syslogSocketPath();

// The applicant's address and port as the connection gives them: from the
// socket on standard input, else socat's SOCAT_PEERADDR and SOCAT_PEERPORT,
// else SSH_CONNECTION; "-" where none says. Only digits, hex, '.' and ':'
// are taken from the environment.
struct Peer {
  std::string address = "-";
  std::string port = "-";
};
Peer sessionPeer(int fd);
