#include "console/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace {

// The operating system's refusal as the failure number the program shows.
int failureForErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return 61;
    case EROFS:
      return 70;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 75;
    case ENOENT:
    case ENOTDIR:
      return 76;
    case EMFILE:
    case ENFILE:
      return 67;
    case EIO:
      return 57;
    case ENAMETOOLONG:
      return 64;
    default:
      return 51;
  }
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failureForErrno(errno);
    }
    if (n == 0) return 61;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int closeRetrying(int fd) {
  // After close() fails with EINTR the descriptor is gone on Linux: no retry.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace

struct OutputFile::State {
  int fd = -1;
  std::string target;     // the file's real name
  std::string temporary;  // empty when written in place
};

OutputFile::OutputFile(std::string directory) : directory_(std::move(directory)) {}

OutputFile::~OutputFile() { close(); }

bool OutputFile::isOpen() const { return state_ != nullptr; }

void OutputFile::create(std::string_view name, const SourcePlace& place) {
  std::string cut(name.substr(0, 255));
  for (char& c : cut) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (cut.empty() || cut.find_first_of("*?") != std::string::npos) raiseFailure(64, place);
  if (state_ != nullptr) raiseFailure(55, place);

  const std::string target = cut.front() == '/' ? cut : directory_ + "/" + cut;

  // What stands under the name now decides the new file's permissions and
  // whether the name may be taken at all. A symbolic link is replaced, so
  // only a real file or directory counts.
  struct stat existing {};
  const bool exists = ::lstat(target.c_str(), &existing) == 0;
  const bool existingIsFile = exists && S_ISREG(existing.st_mode);
  if (!exists && errno != ENOENT) raiseFailure(failureForErrno(errno), place);
  if (exists && S_ISDIR(existing.st_mode)) raiseFailure(75, place);
  if (existingIsFile) {
    // Read-only as the PC knew it: no write bit at all refuses even root.
    if ((existing.st_mode & 0222) == 0) raiseFailure(75, place);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      raiseFailure(errno == EACCES ? 75 : failureForErrno(errno), place);
    }
  }

  // A fresh hidden name beside the target, created exclusively so nothing
  // that already stands there (a link planted under that name) is opened.
  std::random_device seed;
  std::mt19937 random(seed());
  const std::string directory = directoryOf(target);
  int fd = -1;
  std::string temporary;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    temporary = directory + "/.zank-app-" + suffix + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0 && errno != EEXIST) break;
  }

  if (fd < 0) {
    const int error = errno;
    // The directory takes no new file, but the file itself may be written:
    // then it is emptied and written where it stands.
    if ((error == EACCES || error == EPERM) && existingIsFile) {
      do {
        fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) raiseFailure(failureForErrno(errno), place);
      state_ = new State{fd, target, {}};
      return;
    }
    raiseFailure(failureForErrno(error), place);
  }
  if (existingIsFile) ::fchmod(fd, existing.st_mode & 07777);
  state_ = new State{fd, target, temporary};
}

void OutputFile::writeText(std::string_view text, const SourcePlace& place) {
  if (state_ == nullptr) raiseFailure(52, place);
  if (const int failure = writeAll(state_->fd, text)) raiseFailure(failure, place);
}

void OutputFile::endLine(const SourcePlace& place) { writeText("\r\n", place); }

void OutputFile::commit(const SourcePlace& place) {
  if (state_ == nullptr) raiseFailure(52, place);
  int error = 0;
  while (::fsync(state_->fd) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL) error = errno;  // EINVAL: a file that cannot be synced
    break;
  }
  const int closeError = closeRetrying(state_->fd);
  state_->fd = -1;
  if (error == 0) error = closeError;
  if (error == 0 && !state_->temporary.empty() &&
      ::rename(state_->temporary.c_str(), state_->target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    close();
    raiseFailure(failureForErrno(error), place);
  }
  // The rename itself reaches the disk with the directory.
  const int dirFd = ::open(directoryOf(state_->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  delete state_;
  state_ = nullptr;
}

void OutputFile::close() noexcept {
  if (state_ == nullptr) return;
  if (state_->fd >= 0) ::close(state_->fd);
  if (!state_->temporary.empty()) ::unlink(state_->temporary.c_str());
  delete state_;
  state_ = nullptr;
}
