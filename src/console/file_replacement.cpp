#include "console/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "console/file_calls.h"
#include "console/temporary_file.h"

namespace {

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

// What stands under the name now decides whether the name may be taken at
// all, and the new file's owner and mode: the earlier file's, where it is a
// real one. A symbolic link is replaced, so only a real file or directory
// counts.
std::optional<struct stat> earlierFile(const std::string& target, std::string& trouble, const SourcePlace& place) {
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) != 0) {
    if (errno != ENOENT) failOfFile(trouble, errno, target, place);
    return std::nullopt;
  }
  if (const Failure refusal = refusalOfExisting(target.c_str(), existing); refusal != Failure::None) {
    raiseFailure(refusal, place);
  }
  if (!S_ISREG(existing.st_mode)) return std::nullopt;
  return existing;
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

// The new content in a temporary file beside the target, renamed onto it.
class ReplacementBeside final : public PendingFile {
 public:
  ReplacementBeside(std::string target, std::string& trouble) : target_(std::move(target)), trouble_(trouble) {}

  // Over an earlier file the new one starts private and takes that file's
  // mode then; else it gets the mode a created file gets (the umask's).
  // 0, or the errno.
  int open(bool overEarlier) { return temporary_.open(directoryOf(target_), overEarlier ? 0600 : 0666); }
  void takeOwnerAndMode(const struct stat& earlier, const SourcePlace& place);

  void write(std::string_view text, const SourcePlace& place) override {
    if (const Failure failure = temporary_.write(text); failure != Failure::None) {
      failOfWrite(trouble_, failure, target_, place);
    }
  }

  std::string commit(const SourcePlace& place) override {
    if (const Failure refusal = refusalAtCommit(target_); refusal != Failure::None) raiseFailure(refusal, place);
    const int error = temporary_.finish([&] { return nameUnnamed(); }, [&] { return temporary_.renameOver(target_); });
    if (error != 0) failOfFile(trouble_, error, target_, place);
    return target_;
  }

 private:
  // Where nothing stands under the target the file takes it at once; else
  // a hidden name first, which the rename then puts in place of what stands
  // there in one step.
  int nameUnnamed() {
    const int error = temporary_.link(target_);
    return error == EEXIST ? temporary_.linkHidden() : error;
  }

  std::string target_;
  std::string& trouble_;
  TemporaryFile temporary_;
};

// Owner and group as before where the user may give them (root may); a
// refusal leaves the user's own. The mode comes after, as a change of owner
// clears the set-id bits.
void ReplacementBeside::takeOwnerAndMode(const struct stat& earlier, const SourcePlace& place) {
  const int fd = temporary_.descriptor();
  if (::fchown(fd, earlier.st_uid, earlier.st_gid) != 0) {
    static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) == 0);
  }
  if (::fchmod(fd, earlier.st_mode & 07777) != 0) failOfFile(trouble_, errno, target_, place);
}

// The new content held until the commit and written over the earlier file
// where it stands, so a run that ends before it leaves that file as it was.
class ReplacementInPlace final : public PendingFile {
 public:
  ReplacementInPlace(std::string target, std::string& trouble) : target_(std::move(target)), trouble_(trouble) {}
  ~ReplacementInPlace() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Opened now, so every refusal still comes before the first answer.
  void open(const SourcePlace& place) {
    fd_ = openRetrying(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) failOfFile(trouble_, errno, target_, place);
  }

  void write(std::string_view text, const SourcePlace&) override { held_.append(text); }

  std::string commit(const SourcePlace& place) override {
    Failure failure = refusalAtCommit(target_);
    if (failure == Failure::None) failure = writeInPlace(fd_, held_);
    if (failure != Failure::None) raiseFailure(failure, place);
    int error = syncFile(fd_);
    const int closeError = closeOnce(std::exchange(fd_, -1));
    if (error == 0) error = closeError;
    if (error != 0) failOfFile(trouble_, error, target_, place);
    return target_;
  }

 private:
  std::string target_;
  std::string& trouble_;
  int fd_ = -1;
  std::string held_;
};

}  // namespace

std::unique_ptr<PendingFile> openReplacement(const std::string& target, std::string& trouble,
                                             const SourcePlace& place) {
  // Everything that can run out of memory happens before a file is opened.
  auto beside = std::make_unique<ReplacementBeside>(target, trouble);
  const std::optional<struct stat> earlier = earlierFile(target, trouble, place);
  const int error = beside->open(earlier.has_value());
  if (error == 0) {
    if (earlier) beside->takeOwnerAndMode(*earlier, place);
    return beside;
  }
  // The directory takes no new file, but the file itself may be written:
  // then it is written where it stands, at the commit.
  if ((error == EACCES || error == EPERM) && earlier) {
    auto inPlace = std::make_unique<ReplacementInPlace>(target, trouble);
    inPlace->open(place);
    return inPlace;
  }
  failOfFile(trouble, error, directoryOf(target), place);
}
