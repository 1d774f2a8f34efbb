#include "console/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>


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

namespace {

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Failure::None when every byte was taken.
Failure writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileFailureForErrno(errno);
    }
    if (n == 0) return Failure::DiskFull;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Failure::None;
}

// Disk space for `length` bytes from the start, so a full disk or the
// file-size limit shows before a byte of the earlier content is overwritten.
// A file system that cannot reserve is written without.
Failure reserve(int fd, off_t length) {
  if (length == 0) return Failure::None;
  int result;
  do {
    result = ::fallocate(fd, 0, 0, length);
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return Failure::None;
  return fileFailureForErrno(errno);
}

// Whether the file standing under the name may be replaced: Failure::None,
// or the failure. Read-only as the PC knew it (no write bit at all) refuses even root.
Failure refusalOfExisting(const char* target, const struct stat& existing) {
  if (S_ISDIR(existing.st_mode)) return Failure::AccessDenied;
  if (!S_ISREG(existing.st_mode)) return Failure::None;
  if ((existing.st_mode & 0222) == 0) return Failure::AccessDenied;
  if (::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) return fileFailureForErrno(errno);
  return Failure::None;
}

// The earlier file may have been made read-only while the form was filled
// in: its refusal then counts as at the creation.
Failure refusalAtCommit(const std::string& target) {
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) != 0) return Failure::None;
  return refusalOfExisting(target.c_str(), existing);
}

// The whole new content over the earlier one: the new length reserved
// first, then overwritten and cut to it.
Failure writeInPlace(int fd, std::string_view content) {
  const auto length = static_cast<off_t>(content.size());
  if (const Failure failure = reserve(fd, length); failure != Failure::None) return failure;
  if (::lseek(fd, 0, SEEK_SET) != 0) return fileFailureForErrno(errno);
  if (const Failure failure = writeAll(fd, content); failure != Failure::None) return failure;
  while (::ftruncate(fd, length) != 0) {
    if (errno != EINTR) return fileFailureForErrno(errno);
  }
  return Failure::None;
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Returns 0 or the errno of the failed close.
int closeOnce(int fd) {
  // After close() fails with EINTR the descriptor is gone on Linux: no retry.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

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

// A file in `directory` without a name (O_TMPFILE), so that nothing is left
// behind whatever ends the run, even SIGKILL; -1 where the file system or
// the kernel has no such files, or /proc is not there to name it later by.
int openUnnamed(const std::string& directory, mode_t mode) {
  const int fd = openRetrying(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat opened {}, named {};
  if (::fstat(fd, &opened) == 0 && ::stat(descriptorPath(fd).c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino) {
    return fd;
  }
  ::close(fd);
  return -1;
}

// Gives the unnamed file `fd` the name `path`: 0, or the errno (EEXIST
// where anything stands under the name: nothing is ever replaced).
int linkUnnamed(int fd, const std::string& path) {
  return ::linkat(AT_FDCWD, descriptorPath(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

struct OutputFile::State {
  // Where the new content waits for the commit.
  enum class Way {
    Unnamed,  // a file without a name in the target's directory
    Named,    // a hidden file beside the target, where there are no unnamed files
    InPlace,  // held in memory, written over the earlier file at the commit
  };
  Way way = Way::Named;
  int fd = -1;
  std::string target;     // the file's real name
  std::string temporary;  // the hidden name, when Named
  // Written in place, the new content waits here for the commit, so a run
  // that ends before it leaves the earlier file as it was.
  std::string held;
};

OutputFile::OutputFile(std::string directory) : directory_(std::move(directory)) {}

OutputFile::OutputFile(std::string directory, InboxNamer namer)
    : directory_(std::move(directory)), inboxNamer_(std::move(namer)) {}

OutputFile::~OutputFile() { close(); }

bool OutputFile::isOpen() const { return state_ != nullptr; }

void OutputFile::fail(int error, const std::string& path, const SourcePlace& place) {
  trouble_ = path + ": " + std::strerror(error);
  raiseFailure(fileFailureForErrno(error), place);
}

void OutputFile::create(std::string_view name, const SourcePlace& place) {
  std::string cut(name.substr(0, 255));
  for (char& c : cut) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (cut.empty() || cut.find_first_of("*?") != std::string::npos) raiseFailure(Failure::BadFileName, place);
  if (state_ != nullptr) raiseFailure(Failure::FileAlreadyOpen, place);

  // Everything that can run out of memory happens before a file is opened.
  auto state = std::make_unique<State>();
  state->target = cut.front() == '/' ? cut : directory_ + "/" + cut;
  const std::string directory = directoryOf(state->target);
  const char* target = state->target.c_str();

  // What stands under the name now decides the new file's permissions and
  // whether the name may be taken at all. A symbolic link is replaced, so
  // only a real file or directory counts.
  // In an inbox nothing that stands there is ever touched: the name is
  // chosen at the commit.
  struct stat existing {};
  const bool exists = !inboxNamer_ && ::lstat(target, &existing) == 0;
  if (!exists && !inboxNamer_ && errno != ENOENT) fail(errno, state->target, place);
  const bool existingIsFile = exists && S_ISREG(existing.st_mode);
  if (exists) {
    const Failure refusal = refusalOfExisting(target, existing);
    if (refusal != Failure::None) raiseFailure(refusal, place);
  }

  // Over an existing file the new one starts private and takes that file's
  // mode below; else it gets the mode a created file gets (the umask's).
  const mode_t createMode = existingIsFile ? 0600 : 0666;
  int fd = openUnnamed(directory, createMode);
  int error = 0;
  if (fd >= 0) {
    state->way = State::Way::Unnamed;
  } else {
    // A fresh hidden name beside the target, created exclusively so nothing
    // that already stands there (a link planted under that name) is opened.
    // Any refusal of the unnamed file comes again here, as the failure.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      state->temporary = directory + "/.zank-app-" + temporarySuffix(attempt) + ".tmp";
      fd = openRetrying(state->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
      error = fd < 0 ? errno : 0;
      if (error != EEXIST) break;
    }
  }

  if (fd < 0) {
    // The directory takes no new file, but the file itself may be written:
    // then it is written where it stands, at the commit. Opened now, so
    // every refusal still comes before the first answer.
    if ((error == EACCES || error == EPERM) && existingIsFile && !inboxNamer_) {
      fd = openRetrying(target, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) fail(errno, state->target, place);
      state->way = State::Way::InPlace;
      state->temporary.clear();
      state->fd = fd;
      state_ = std::move(state);
      return;
    }
    fail(error, directory, place);
  }

  if (existingIsFile) {
    // Owner and group as before where the user may give them (root may);
    // a refusal leaves the user's own. The mode comes after, as a change of
    // owner clears the set-id bits.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) == 0);
    }
    if (::fchmod(fd, existing.st_mode & 07777) != 0) {
      const int chmodError = errno;
      ::close(fd);
      if (state->way == State::Way::Named) ::unlink(state->temporary.c_str());
      fail(chmodError, state->target, place);
    }
  }
  state->fd = fd;
  state_ = std::move(state);
}

void OutputFile::writeText(std::string_view text, const SourcePlace& place) {
  if (state_ == nullptr) raiseFailure(Failure::NoFileOpen, place);
  if (state_->way == State::Way::InPlace) {
    state_->held.append(text);
  } else if (const Failure failure = writeAll(state_->fd, text); failure != Failure::None) {
    trouble_ = state_->target + ": " + std::strerror(errno);
    raiseFailure(failure, place);
  }
}

void OutputFile::endLine(const SourcePlace& place) { writeText("\r\n", place); }

void OutputFile::commit(const SourcePlace& place) {
  if (state_ == nullptr) raiseFailure(Failure::NoFileOpen, place);
  Failure failure = inboxNamer_ ? Failure::None : refusalAtCommit(state_->target);
  if (failure == Failure::None && state_->way == State::Way::InPlace) failure = writeInPlace(state_->fd, state_->held);
  if (failure != Failure::None) {
    close();
    raiseFailure(failure, place);
  }
  int error = 0;
  while (::fsync(state_->fd) != 0) {
    if (errno == EINTR) continue;
    // EINVAL, EROFS: a file that cannot be synced, nothing to wait for.
    if (errno != EINVAL && errno != EROFS) error = errno;
    break;
  }
  // An unnamed file is linked under a name while it is still open: the
  // hidden one, where it is to replace what stands under the target.
  if (error == 0 && state_->way == State::Way::Unnamed) error = inboxNamer_ ? placeInInbox() : nameUnnamed();
  const int closeError = closeOnce(state_->fd);
  state_->fd = -1;
  if (error == 0 && closeError != 0) {
    error = closeError;
    // A file that is not all on the disk does not keep the name it got.
    if (state_->way == State::Way::Unnamed && state_->temporary.empty()) ::unlink(state_->target.c_str());
  }
  if (error == 0 && state_->way == State::Way::Named && inboxNamer_) {
    error = placeInInbox();
  } else if (error == 0 && !state_->temporary.empty() &&
             ::rename(state_->temporary.c_str(), state_->target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    const std::string target = state_->target;
    close();
    fail(error, target, place);
  }
  // The new name reaches the disk with the directory. The file already has
  // its name here, so a refusal is not reported as a failure of the file.
  if (state_->way != State::Way::InPlace) {
    const int dirFd = openRetrying(directoryOf(state_->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      while (::fsync(dirFd) != 0 && errno == EINTR) {
      }
      ::close(dirFd);
    }
  }
  const std::string placedAt = inboxNamer_ ? state_->target : std::string();
  state_.reset();
  if (!placedAt.empty() && placed_) placed_(placedAt);
}

int OutputFile::nameUnnamed() {
  // Where nothing stands under the target the file takes it at once.
  const int error = linkUnnamed(state_->fd, state_->target);
  if (error != EEXIST) return error;
  // Else under a hidden name first, which the rename then puts in place of
  // what stands there in one step.
  const std::string directory = directoryOf(state_->target);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    state_->temporary = directory + "/.zank-app-" + temporarySuffix(attempt) + ".tmp";
    const int linkError = linkUnnamed(state_->fd, state_->temporary);
    if (linkError == 0) return 0;
    state_->temporary.clear();
    if (linkError != EEXIST) return linkError;
  }
  return EEXIST;
}

int OutputFile::placeInInbox() {
  const std::string directory = directoryOf(state_->target);
  const std::string fileName = state_->target.substr(state_->target.rfind('/') + 1);
  // A name that is taken is met by a fresh one; bounded, as only chance or
  // a full directory of names makes them meet.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = inboxNamer_(fileName);
    if (name.empty()) return EIO;
    const std::string path = directory + "/" + name;
    if (state_->way == State::Way::Unnamed) {
      // A link never replaces: EEXIST where the name is taken.
      const int error = linkUnnamed(state_->fd, path);
      if (error == 0) state_->target = path;
      if (error != EEXIST) return error;
      continue;
    }
    if (::renameat2(AT_FDCWD, state_->temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      state_->target = path;
      return 0;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a link never replaces.
    if (::link(state_->temporary.c_str(), path.c_str()) == 0) {
      ::unlink(state_->temporary.c_str());
      state_->target = path;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void OutputFile::close() noexcept {
  if (state_ == nullptr) return;
  if (state_->fd >= 0) ::close(state_->fd);
  // An unnamed file is gone with its descriptor; a hidden name is removed
  // (as is the one an unnamed file got for the rename that then failed).
  if (!state_->temporary.empty()) ::unlink(state_->temporary.c_str());
  state_.reset();
}
