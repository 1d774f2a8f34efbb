#pragma once
// The file new content waits in until it is complete, in the directory its
// finished file is named in. It has no name at all where the file system
// allows (O_TMPFILE), so a run ended in any way, SIGKILL too, leaves nothing
// of it; elsewhere it has a hidden name, which dropping it removes.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "console/run_end.h"

class TemporaryFile {
 public:
  // Gives the file a name: 0, or the errno (EEXIST where the name is taken).
  using Naming = std::function<int()>;

  TemporaryFile() = default;
  // Closes the file; a hidden name is removed. The final name stays.
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Opens the file in `directory`, created with `mode`: 0, or the errno.
  int open(const std::string& directory, mode_t mode);
  int descriptor() const { return fd_; }
  Failure write(std::string_view bytes) const;

  // Flushes the complete file to the disk, closes it and names it: an
  // unnamed file by `whileOpen` before the close, a hidden one (which
  // `whileOpen` may give an unnamed file too) by `onceClosed` after it.
  // 0, or the errno; on success the new name is flushed with the directory.
  int finish(const Naming& whileOpen, const Naming& onceClosed);

  // The ways `finish` names it, each 0 or the errno. A path is taken by
  // value, so nothing can run out of memory once the name is the file's.
  // The unnamed file under `path`, never over anything that stands there.
  int link(std::string path);
  // The unnamed file under a fresh hidden name, to be renamed once closed.
  int linkHidden();
  // The hidden file under `path`, in place of what stands there.
  int renameOver(std::string path);
  // The hidden file under `path`, never over anything that stands there.
  int renameNoReplace(std::string path);

 private:
  bool openUnnamed(mode_t mode);
  // Fresh hidden names in the directory for `take` until one is free.
  int takeHiddenName(const std::function<int(const std::string& path)>& take);
  // The final name taken: `path` is the file's now, never to be removed.
  void named(std::string path);

  int fd_ = -1;
  std::string directory_;
  std::string hidden_;  // the hidden name's path, while it has one
  std::string named_;   // the final name's path, once it has one
};
