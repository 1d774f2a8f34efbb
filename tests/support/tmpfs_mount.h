#pragma once
// A small memory file system for one test, where the test may mount one:
// the way to a disk that fills up or is read-only without touching a real one.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// Mounted at `where`, made here; unmounted at the end.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& where, const char* options, unsigned long flags = 0) : where_(where) {
    if (::mkdir(where.c_str(), 0755) != 0) {
      refusal_ = std::strerror(errno);
    } else if (::geteuid() != 0) {
      refusal_ = "not running as root";
    } else if (::mount("tmpfs", where.c_str(), "tmpfs", flags, options) != 0) {
      refusal_ = std::string("mount refused: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }

 private:
  std::string where_;
  bool mounted_ = false;
  std::string refusal_;
};
