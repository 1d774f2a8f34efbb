/*
 * Composes log lines of key=value pairs, carries them to one chosen place, and works out the
 * address of the session's other end. SessionLog::choose picks the place, open() prepares a
 * descriptor if it is a file or syslog, and write() adds the prefix that suits it. Quoting in
 * logLine keeps an event's values on one line whatever they hold. A write or send that fails is
 * not reported to the caller.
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
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

// An empty value is not plain, so it shows as "" and not as a key with nothing behind it. "="
// forces quotes too, so that a reader can split the bare pairs at it.
bool isPlainWord(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\\' || c == '=') return false;
  }
  return true;
}

void appendValue(std::string& out, std::string_view value) {
  if (isPlainWord(value)) {
    out += value;
    return;
  }
  // Within the quotes a newline becomes \x0a and the byte 0xE9 becomes \xe9, so the output is
  // printable ASCII and a value cannot begin a log line of its own.
  out += '"';
  for (const char c : value) {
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
  // One character outside the set empties the whole value rather than being cut out, so an IPv6
  // address with a "%" zone suffix gives nothing. Ports go through the same test.
  if (value == nullptr) return {};
  const std::string_view text = value;
  if (text.empty() || text.size() > 64) return {};
  for (const char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':';
    if (!ok) return {};
  }
  return std::string(text);
}

std::string timeStamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[40];
  // strftime returns 0 when the text does not fit and leaves the buffer's content unspecified,
  // hence the empty string.
  return std::strftime(text, sizeof text, format, &parts) > 0 ? std::string(text) : std::string();
}

// A write may take only part of the bytes; the rest is offered again until none is left. False
// means that some of the line may already be out.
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

// Values are quoted where needed but keys are copied as they are, so a caller must give keys that
// are plain words. A field "file" with the value "a b" comes out as file="a b".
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

// An explicit --log wins, for a local session too. Any word but the two known ones is a file name,
// so a file called "syslog" has to be given as "./syslog". Without the option, standard error is
// used only where the applicant does not share it.
SessionLog::Where SessionLog::choose(const CommandLine& line, bool networkSession, bool stderrShared) {
  if (line.log) {
    if (*line.log == "stderr") return Where::Stderr;
    if (*line.log == "syslog") return Where::Syslog;
    return Where::File;
  }
  if (!networkSession) return Where::Nowhere;
  return stderrShared ? Where::Syslog : Where::Stderr;
}

std::unique_ptr<SessionLog> SessionLog::open(Where where, const std::string& file, std::string& error) {
  UniqueFd fd;
  if (where == Where::File) {
    // O_APPEND puts each write at the current end of the file, so sessions sharing one log do not
    // overwrite each other. This is the one destination whose failure is returned to the caller.
    fd.reset(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640));
    if (!fd) {
      error = "cannot open the log " + file + ": " + std::strerror(errno);
      return nullptr;
    }
  } else if (where == Where::Syslog) {
    // Connected once; a syslog daemon that is not there loses the lines,
    // never the session.
    fd.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const std::string path = syslogSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is strict because the copy includes the closing null. A path that is too long
    // leaves the socket unconnected, and the lines are then lost in the same way as with no
    // daemon.
    if (fd && path.size() < sizeof address.sun_path) {
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      static_cast<void>(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
    }
  }
  return std::unique_ptr<SessionLog>(new SessionLog(where, std::move(fd)));  // private constructor
}

void SessionLog::write(const std::string& line, bool alert) {
  switch (where_) {
    case Where::Nowhere:
      break;
    case Where::Stderr:
      // The line is joined before it is written so that it can leave in one call, not in pieces
      // between which another process could write.
      writeAll(STDERR_FILENO, joined({"zank-app[", std::to_string(::getpid()), "]: ", line, "\n"}));
      break;
    case Where::File:
      writeAll(fd_.get(),
               joined({timeStamp("%Y-%m-%dT%H:%M:%SZ"), " zank-app[", std::to_string(::getpid()), "]: ", line, "\n"}));
      break;
    case Where::Syslog:
      sendToSyslog(line, alert);
      break;
  }
}

void SessionLog::sendToSyslog(const std::string& line, bool alert) {
  // The daemon facility; info, or err for a failure (RFC 3164's form).
  const int priority = 3 * 8 + (alert ? 3 : 6);
  const std::string message = joined({"<", std::to_string(priority), ">", timeStamp("%b %e %H:%M:%S"), " zank-app[",
                                      std::to_string(::getpid()), "]: ", line});
  // MSG_DONTWAIT drops the line when the socket cannot take it at once, so a busy daemon does not
  // hold up the session; MSG_NOSIGNAL keeps a broken connection from raising SIGPIPE.
  if (fd_) static_cast<void>(::send(fd_.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL));
}

// Equal device and inode numbers mean the same file or socket, even through different descriptors,
// as when one connection serves as all three standard streams. A closed standard error gives
// false.
bool stderrIsTheApplicants() {
  struct stat err {};
  if (::fstat(STDERR_FILENO, &err) != 0) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat other {};
    if (::fstat(fd, &other) == 0 && other.st_dev == err.st_dev && other.st_ino == err.st_ino) return true;
  }
  return false;
}

std::string syslogSocketPath() {
  const char* path = std::getenv("ZANK_APP_SYSLOG_SOCKET");
  return path != nullptr && *path != '\0' ? std::string(path) : std::string("/dev/log");
}

// The sources are tried in turn and the first usable one wins: the socket itself, the variables
// set by socat, then SSH's. A pipe or terminal fails getpeername, and a Unix socket passes it but
// matches neither family; both go on to the environment.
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
    // With no first space, `space + 1` wraps round to 0 and this search is harmless; the test
    // below then rejects the text. Both spaces are required, so a value with fewer than three
    // fields is passed over.
    const auto next = text.find(' ', space + 1);
    if (space != std::string_view::npos && next != std::string_view::npos) {
      const std::string address = addressPart(std::string(text.substr(0, space)).c_str());
      const std::string port = addressPart(std::string(text.substr(space + 1, next - space - 1)).c_str());
      if (!address.empty()) return Peer{address, port.empty() ? "-" : port};
    }
  }
  return Peer{};
}
