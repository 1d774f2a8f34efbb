/*
 * Finds out whether a folder takes new files by creating one in it, not by reading its permission
 * bits, and answers with the system's error text or an empty string.
 */
#include "service/inbox_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string inboxTrouble(const std::string& directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  // These errors are taken to mean that unnamed files are not supported; others, such as EACCES or
  // ENOSPC, are the answer itself.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::strerror(errno);
  // No unnamed files here: a named one, as the writer's temporaries are.
  const std::string probe = directory + "/.zank-app-probe-" + std::to_string(::getpid()) + ".tmp";
  // With O_EXCL an existing file is never opened, so the unlink below follows only a creation of
  // our own.
  fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}
