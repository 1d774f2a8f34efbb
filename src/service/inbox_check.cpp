#include "service/inbox_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Twice the file, and a few blocks and files more: room for a session
// writing beside this one, and for the folder's own growth.
constexpr unsigned long long kSpareBlocks = 4;
constexpr unsigned long long kFilesNeeded = 4;

std::string kib(unsigned long long bytes) { return std::to_string(bytes / 1024) + " KiB"; }

// Empty when the file system holding `directory` has the room; what it
// lacks where it does not.
std::string roomTrouble(const std::string& directory, std::size_t fileBytes) {
  struct statvfs room {};
  if (::statvfs(directory.c_str(), &room) != 0) return std::strerror(errno);
  // Root may take what is kept back from everyone else.
  const bool privileged = ::geteuid() == 0;
  const unsigned long long blockSize = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
  // A file system that counts no blocks or no files (f_blocks or f_files
  // 0) tells nothing of its room: the placement itself will say.
  if (room.f_blocks != 0 && blockSize != 0) {
    const unsigned long long freeBlocks = privileged ? room.f_bfree : room.f_bavail;
    const unsigned long long neededBlocks = 2 * ((fileBytes + blockSize - 1) / blockSize) + kSpareBlocks;
    if (freeBlocks < neededBlocks) {
      return "no room: " + kib(freeBlocks * blockSize) + " free, " + kib(neededBlocks * blockSize) + " needed";
    }
  }
  const unsigned long long freeFiles = privileged ? room.f_ffree : room.f_favail;
  if (room.f_files != 0 && freeFiles < kFilesNeeded) {
    return "no room: " + std::to_string(freeFiles) + " inodes free, " + std::to_string(kFilesNeeded) + " needed";
  }
  return {};
}

// Empty when a new file may be made in `directory`, else why not. Asked of
// the permissions and the mount, not by making one: a file made and dropped
// costs a journal's work on every session's start.
std::string creationTrouble(const std::string& directory) {
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

std::string inboxTrouble(const std::string& directory, std::size_t fileBytes) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  if (std::string lacking = roomTrouble(directory, fileBytes); !lacking.empty()) return lacking;
  return creationTrouble(directory);
}
