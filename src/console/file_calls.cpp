/*
 * Wraps the POSIX calls behind an output file and sorts errno values into the program's failures.
 * Opening, writing and syncing start again after EINTR, while closing is tried once. writeAll
 * returns a failure already sorted, but syncFile and closeOnce return a plain errno, which
 * failOfFile can sort and raise. failOfWrite reads errno itself, so no other call may disturb it
 * first.
 */
#include "console/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

Failure fileFailureForErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file-size limit cuts a write short as a full disk does
      return Failure::DiskFull;
    case EROFS:
      return Failure::WriteProtected;
    case EACCES:
    case EPERM:
    case EISDIR:
      return Failure::AccessDenied;
    case ENOENT:
    case ENOTDIR:
      return Failure::PathNotFound;
    case EMFILE:
    case ENFILE:
      return Failure::TooManyOpenFiles;
    case EIO:
      return Failure::DeviceError;
    case ENAMETOOLONG:
      return Failure::BadFileName;
    default:
      return Failure::FileSystemError;
  }
}

void failOfFile(std::string& trouble, int error, const std::string& path, const SourcePlace& place) {
  trouble = path + ": " + std::strerror(error);
  raiseFailure(fileFailureForErrno(error), place);
}

void failOfWrite(std::string& trouble, Failure failure, const std::string& path, const SourcePlace& place) {
  trouble = path + ": " + std::strerror(errno);
  raiseFailure(failure, place);
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A slash at 0 is the root itself: "/A.TXT" gives "/", where the cut below would leave an empty
  // path; "/srv/A.TXT" gives "/srv".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int openRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Failure writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileFailureForErrno(errno);
    }
    // Without this, a write that takes nothing could repeat forever on the same bytes.
    if (n == 0) return Failure::DiskFull;
    // A write may take only part: 4 of 10 bytes taken leaves 6 for the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Failure::None;
}

int syncFile(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // EINVAL, EROFS: a file that cannot be synced, nothing to wait for.
    return errno == EINVAL || errno == EROFS ? 0 : errno;
  }
  return 0;
}

int closeOnce(int fd) {
  // After close() fails with EINTR the descriptor is gone on Linux: no retry.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

void syncDirectory(const std::string& directory) {
  const int fd = openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Any error but EINTR ends the loop and is dropped.
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}
