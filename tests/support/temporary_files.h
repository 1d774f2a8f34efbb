#pragma once
// The temporary file of an application being written: unnamed (O_TMPFILE)
// and seen only among the descriptors of the process writing it, or, where
// the file system has no unnamed files, a hidden .zank-app-*.tmp beside the
// target. And a way to take the unnamed files away from a process, as such
// a file system does, to try the other way.

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace temporary_files {

// The /proc paths of the unnamed files process `pid` holds open in
// `directory`; the kernel names each "<directory>/#<inode> (deleted)".
// Plain system calls: the soak asks this at every key until a form starts.
inline std::vector<std::string> unnamedOpenIn(const std::filesystem::path& directory, pid_t pid = ::getpid()) {
  std::vector<std::string> found;
  char resolved[PATH_MAX];
  if (::realpath(directory.c_str(), resolved) == nullptr) return found;
  const std::string prefix = std::string(resolved) + "/#";
  constexpr std::string_view kDeleted = " (deleted)";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = ::opendir(fds.c_str());
  if (listing == nullptr) return found;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target);
    if (length <= 0) continue;
    const std::string_view text(target, static_cast<std::size_t>(length));
    if (text.starts_with(prefix) && text.ends_with(kDeleted)) found.push_back(fds + "/" + entry->d_name);
  }
  ::closedir(listing);
  return found;
}

// The hidden temporary files in `directory`.
inline std::vector<std::string> namedIn(const std::filesystem::path& directory) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".zank-app-") && name.ends_with(".tmp")) found.push_back(entry.path().string());
  }
  return found;
}

// Every temporary file of an application in `directory`: the hidden ones,
// and the unnamed ones of process `pid` (none once it has ended).
inline int in(const std::filesystem::path& directory, pid_t pid = ::getpid()) {
  return static_cast<int>(namedIn(directory).size() + unnamedOpenIn(directory, pid).size());
}

// Whether the file system of `directory` gives unnamed files.
inline bool unnamedFilesIn(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// From now on this process and its children are refused unnamed files
// with EOPNOTSUPP, as a file system without them refuses them (a seccomp
// filter on open and openat with O_TMPFILE; it cannot be lifted). False
// where the filter cannot be set.
inline bool refuseUnnamedFiles() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  // The flags' low 32 bits; O_TMPFILE is O_DIRECTORY and a bit of its own.
  constexpr auto argument = [](int n) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(n));
  };
  constexpr std::uint32_t kUnnamedBit = O_TMPFILE & ~O_DIRECTORY;
  constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
  constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA);
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kAllow),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef SYS_open
      // open: flags in argument 1; openat: in argument 2; else allowed.
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1)),
      BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(2)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kRefuse),
      BPF_STMT(BPF_RET | BPF_K, kAllow),
  };
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return false;
  // The filter must take: the unnamed file refused as the file system would.
  const int fd = ::open("/tmp", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == EOPNOTSUPP;
#endif
}

}  // namespace temporary_files
