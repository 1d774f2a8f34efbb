#include "console/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "console/file_calls.h"

namespace {

// A suffix that another run starting at the same moment does not pick; a
// clash is still possible and is met by trying again.
std::string temporarySuffix(unsigned attempt) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t x = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) ^
                    (static_cast<std::uint64_t>(::getpid()) << 32) ^ (attempt * 0x9E3779B97F4A7C15ull);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(x));
  return suffix;
}

// The path through which an open file can be given a name: linkat() of it
// with AT_SYMLINK_FOLLOW works for any user, where linkat(AT_EMPTY_PATH)
// on the descriptor needs CAP_DAC_READ_SEARCH on many kernels.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int linkDescriptor(int fd, const std::string& path) {
  return ::linkat(AT_FDCWD, descriptorPath(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  // An unnamed file is gone with its descriptor; a hidden name is removed
  // (as is the one an unnamed file got for the rename that then failed).
  if (!hidden_.empty()) ::unlink(hidden_.c_str());
}

int TemporaryFile::open(const std::string& directory, mode_t mode) {
  directory_ = directory;
  if (openUnnamed(mode)) return 0;
  // A fresh hidden name, created exclusively so nothing that already stands
  // there (a link planted under that name) is opened. Any refusal of the
  // unnamed file comes again here, as the failure.
  return takeHiddenName([&](const std::string& path) {
    fd_ = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    return fd_ < 0 ? errno : 0;
  });
}

// A file without a name; none where the file system or the kernel has no
// such files, or /proc is not there to name it later by.
bool TemporaryFile::openUnnamed(mode_t mode) {
  fd_ = openRetrying(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ < 0) return false;
  struct stat opened {};
  struct stat viaProc {};
  if (::fstat(fd_, &opened) == 0 && ::stat(descriptorPath(fd_).c_str(), &viaProc) == 0 &&
      opened.st_dev == viaProc.st_dev && opened.st_ino == viaProc.st_ino) {
    return true;
  }
  ::close(fd_);
  fd_ = -1;
  return false;
}

int TemporaryFile::takeHiddenName(const std::function<int(const std::string& path)>& take) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string path = directory_ + "/.zank-app-" + temporarySuffix(attempt) + ".tmp";
    const int error = take(path);
    if (error == 0) hidden_ = std::move(path);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

Failure TemporaryFile::write(std::string_view bytes) const { return writeAll(fd_, bytes); }

int TemporaryFile::finish(const Naming& whileOpen, const Naming& onceClosed) {
  int error = syncFile(fd_);
  // An unnamed file is gone with its descriptor: it is named before the close.
  if (error == 0 && hidden_.empty()) error = whileOpen();
  const int closeError = closeOnce(fd_);
  fd_ = -1;
  if (error == 0 && closeError != 0) {
    error = closeError;
    // A file that is not all on the disk does not keep the name it got.
    if (!named_.empty()) ::unlink(named_.c_str());
  }
  if (error == 0 && !hidden_.empty()) error = onceClosed();
  if (error == 0) syncDirectory(directoryOf(named_));
  return error;
}

void TemporaryFile::named(std::string path) {
  named_ = std::move(path);
  hidden_.clear();
}

int TemporaryFile::link(std::string path) {
  const int error = linkDescriptor(fd_, path);
  if (error == 0) named(std::move(path));
  return error;
}

int TemporaryFile::linkHidden() {
  return takeHiddenName([&](const std::string& path) { return linkDescriptor(fd_, path); });
}

int TemporaryFile::renameOver(std::string path) {
  if (::rename(hidden_.c_str(), path.c_str()) != 0) return errno;
  named(std::move(path));
  return 0;
}

int TemporaryFile::renameNoReplace(std::string path) {
  if (::renameat2(AT_FDCWD, hidden_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    named(std::move(path));
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a link never replaces.
  if (::link(hidden_.c_str(), path.c_str()) != 0) return errno;
  ::unlink(hidden_.c_str());
  named(std::move(path));
  return 0;
}
