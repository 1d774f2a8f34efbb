/*
 * Builds the operator's log lines and delivers them to the one destination held in where_. choose
 * picks that destination, open prepares its descriptor, and write adds the prefix that destination
 * expects. A syslog socket that fails moves where_ for good to standard error or to nowhere, so
 * later lines follow it there. The free functions answer what choose and the session's start need
 * to know: whose standard error this is, and who the peer is.
 */
#include "service/session_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

// An empty value is not plain, so it is written as "" and a key never stands before nothing. '='
// is refused as well, so a bare value cannot look like another field.
bool isPlainWord(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\\' || c == '=') return false;
  }
  return true;
}

// Escaping keeps each record on one line and in plain ASCII: a newline becomes \x0a, and a
// two-byte UTF-8 letter becomes two escapes, such as \xc3\xa9.
void appendValue(std::string& out, std::string_view value) {
  if (isPlainWord(value)) {
    out += value;
    return;
  }
  out += '"';
  for (const char c : value) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative, and
    // the shift below would index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  out += '"';
}

// An environment value made of address characters alone; empty otherwise.
std::string addressPart(const char* value) {
  // Also used for ports. A scoped IPv6 address is refused whole because of its '%', not cut short.
  if (value == nullptr) return {};
  const std::string_view text = value;
  if (text.empty() || text.size() > 64) return {};
  for (const char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':';
    if (!ok) return {};
  }
  return std::string(text);
}

// The time is UTC. Text that does not fit the buffer gives an empty string.
std::string timeStamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[40];
  return std::strftime(text, sizeof text, format, &parts) > 0 ? std::string(text) : std::string();
}

// A short write goes on with the rest, and a signal's interruption is retried; any other failure
// gives up, with part of the bytes perhaps already out.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The parts one after the other. (A chain of string additions trips a false
// overlap warning in GCC 12's optimiser.)
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

// Only the event and the values are escaped. Keys go out as they are, so callers must pass plain
// words.
std::string logLine(std::string_view event, std::span<const LogField> fields) {
  std::string line = "event=";
  appendValue(line, event);
  for (const LogField& field : fields) {
    line += ' ';
    line += field.key;
    line += '=';
    appendValue(line, field.value);
  }
  return line;
}

// Any --log value but the three words is a file's path, so a file called "syslog" has to be given
// as ./syslog.
SessionLog::Where SessionLog::choose(const CommandLine& line, bool networkSession, bool stderrShared,
                                     bool stderrJournal) {
  const Where standardError = stderrJournal ? Where::Journal : Where::Stderr;
  if (line.log) {
    if (*line.log == "stderr") return standardError;
    if (*line.log == "journal") return Where::Journal;
    if (*line.log == "syslog") return Where::Syslog;
    return Where::File;
  }
  if (!networkSession) return Where::Nowhere;
  return stderrShared ? Where::Syslog : standardError;
}

std::unique_ptr<SessionLog> SessionLog::open(Where where, const std::string& file, std::string& error,
                                             bool stderrShared) {
  UniqueFd fd;
  if (where == Where::File) {
    // O_APPEND puts each write at the file's current end, so sessions sharing a log do not
    // overwrite one another. O_NOCTTY keeps a terminal given as the log from becoming the
    // controlling one.
    fd.reset(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640));
    if (!fd) {
      error = "cannot open the log " + file + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  std::unique_ptr<SessionLog> log(new SessionLog(where, std::move(fd), stderrShared));  // private constructor
  // A syslog that cannot be reached is no error to the caller: the log is still returned, already
  // moved to its fallback.
  if (where == Where::Syslog && !log->connectSyslog()) log->loseSyslog(std::strerror(errno));
  return log;
}

// Also serves to reconnect, as the reset replaces the former socket. On false, callers read the
// reason from errno.
bool SessionLog::connectSyslog() {
  fd_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const std::string path = syslogSocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!fd_) return false;
  // The path needs room for its terminating zero too, which the copy below includes; hence >= and
  // not >.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// where_ has to change before the notice is written: write dispatches on it, and would otherwise
// try the lost socket again.
void SessionLog::loseSyslog(const std::string& why) {
  fd_.reset();
  if (stderrShared_) {
    where_ = Where::Nowhere;
    return;
  }
  where_ = stderrIsTheJournal() ? Where::Journal : Where::Stderr;
  write(logLine("no-syslog", {{"socket", syslogSocketPath()}, {"error", why}, {"log", "stderr"}}), Priority::Warning);
}

// Each line is joined first and handed over in one piece, so that lines of sessions running side
// by side are less likely to mix. Failures to write are ignored, since the log must not end a
// session. The priority shows only in the journal's and syslog's forms.
void SessionLog::write(const std::string& line, Priority priority) {
  const std::string pid = std::to_string(::getpid());
  switch (where_) {
    case Where::Nowhere:
      break;
    case Where::Stderr:
      writeAll(STDERR_FILENO, joined({"zank-app[", pid, "]: ", line, "\n"}));
      break;
    case Where::Journal:
      // The journal names the unit and the process itself.
      writeAll(STDERR_FILENO, joined({"<", std::to_string(static_cast<int>(priority)), ">", line, "\n"}));
      break;
    case Where::File:
      writeAll(fd_.get(), joined({timeStamp("%Y-%m-%dT%H:%M:%SZ"), " zank-app[", pid, "]: ", line, "\n"}));
      break;
    case Where::Syslog:
      sendToSyslog(line, priority);
      break;
  }
}

void SessionLog::sendToSyslog(const std::string& line, Priority priority) {
  // The daemon facility, in RFC 3164's form.
  const int code = 3 * 8 + static_cast<int>(priority);
  // The number is facility times eight plus priority: 3 * 8 + 6 = 30 for Info, 27 for Err. No
  // newline is added, as each datagram is one message.
  const std::string message = joined({"<", std::to_string(code), ">", timeStamp("%b %e %H:%M:%S"), " zank-app[",
                                      std::to_string(::getpid()), "]: ", line});
  // The lambda reads fd_ when called, so the second call below uses the reconnected socket.
  // MSG_NOSIGNAL turns a closed socket into an error instead of a SIGPIPE.
  const auto sent = [&] { return ::send(fd_.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0; };
  if (sent() || errno == EAGAIN) return;  // a daemon too busy loses a line, never holds the session
  // A daemon restarted has a new socket at the same path.
  if (connectSyslog() && sent()) return;
  // loseSyslog first moves where_ off Syslog, so this second write takes another branch and the
  // recursion ends after one step.
  loseSyslog(std::strerror(errno));
  write(line, priority);
}

// Device and inode together identify a file, so descriptors duplicated from one socket match. A
// closed standard error counts as not the applicant's.
bool stderrIsTheApplicants() {
  struct stat err {};
  if (::fstat(STDERR_FILENO, &err) != 0) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat other {};
    if (::fstat(fd, &other) == 0 && other.st_dev == err.st_dev && other.st_ino == err.st_ino) return true;
  }
  return false;
}

bool stderrIsTheJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0, inode = 0;
  char rest = 0;
  // The %c catches anything after the inode: "8:1234" converts two items and is taken, "8:1234x"
  // converts three and is not.
  if (stream == nullptr || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  struct stat err {};
  return ::fstat(STDERR_FILENO, &err) == 0 && err.st_dev == device && err.st_ino == inode;
}

// A variable set but empty counts as unset.
std::string syslogSocketPath() {
  const char* path = std::getenv("ZANK_APP_SYSLOG_SOCKET");
  return path != nullptr && *path != '\0' ? std::string(path) : std::string("/dev/log");
}

// A descriptor that is no socket, or a socket of another family such as a Unix one, falls through
// to the environment.
Peer sessionPeer(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
        return Peer{text, std::to_string(ntohs(in->sin_port))};
      }
    } else if (address.ss_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
      if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) != nullptr) {
        return Peer{text, std::to_string(ntohs(in6->sin6_port))};
      }
    }
  }
  if (const std::string socatAddress = addressPart(std::getenv("SOCAT_PEERADDR")); !socatAddress.empty()) {
    const std::string socatPort = addressPart(std::getenv("SOCAT_PEERPORT"));
    return Peer{socatAddress, socatPort.empty() ? "-" : socatPort};
  }
  // "client-address client-port server-address server-port"
  if (const char* ssh = std::getenv("SSH_CONNECTION"); ssh != nullptr) {
    const std::string_view text = ssh;
    const auto space = text.find(' ');
    // With "::1 50122 ::1 22", space is 3 and next is 9, so the port is the 9 - 3 - 1 = 5
    // characters from 4. Without any space, space + 1 wraps to 0, the second search fails too, and
    // the test below rejects both.
    const auto next = text.find(' ', space + 1);
    if (space != std::string_view::npos && next != std::string_view::npos) {
      const std::string address = addressPart(std::string(text.substr(0, space)).c_str());
      const std::string port = addressPart(std::string(text.substr(space + 1, next - space - 1)).c_str());
      if (!address.empty()) return Peer{address, port.empty() ? "-" : port};
    }
  }
  // The "-" address left here is what readProxyHeader tests to recognise a peer already gone.
  return Peer{};
}
