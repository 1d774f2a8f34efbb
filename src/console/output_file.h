#pragma once
// The one output file of a run. An existing file of the target's name keeps
// its content until the new one is complete: writes go to a temporary file
// in its directory, which commit() gives the name. The temporary file has no
// name at all where the file system allows (O_TMPFILE), so a run ended in
// any way, SIGKILL too, leaves nothing of it; elsewhere it is a hidden file
// beside the target, which a run that ends before the commit removes. Where
// the directory takes no new file but the file itself may be written, the
// content is held until the commit and written over the earlier file there.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "console/run_end.h"

// The name a finished file is given in an inbox, from its own name; asked
// again for a fresh one while the name is taken.
using InboxNamer = std::function<std::string(std::string_view fileName)>;

class OutputFile {
 public:
  // Names without a directory part are taken relative to `directory`.
  explicit OutputFile(std::string directory = ".");
  // An inbox: the finished file goes into `directory` under the name
  // `namer` gives, never over a file that stands there.
  OutputFile(std::string directory, InboxNamer namer);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void create(std::string_view name, const SourcePlace& place = SourcePlace::current());
  void writeText(std::string_view text, const SourcePlace& place = SourcePlace::current());
  void endLine(const SourcePlace& place = SourcePlace::current());
  // Flushes to disk, closes, and gives the finished file its name.
  void commit(const SourcePlace& place = SourcePlace::current());
  // The end of the run: closes the file; an uncommitted temporary file is
  // removed. Errors are ignored. Safe to call more than once.
  void close() noexcept;

  bool isOpen() const;

  // What the system said of the last failure of the file, with its path
  // ("/srv/inbox: No such file or directory"); empty when none.
  const std::string& trouble() const { return trouble_; }

  // Hears the full path of each file given its name in an inbox.
  void onPlaced(std::function<void(const std::string& path)> placed) { placed_ = std::move(placed); }

 private:
  struct State;
  // The finished temporary file under an inbox name: 0, or the errno.
  int placeInInbox();
  // The unnamed file under the target's name, or under a hidden one to be
  // renamed onto it: 0, or the errno.
  int nameUnnamed();

  std::string directory_;
  InboxNamer inboxNamer_;
  [[noreturn]] void fail(int error, const std::string& path, const SourcePlace& place);

  std::function<void(const std::string& path)> placed_;
  std::string trouble_;
  std::unique_ptr<State> state_;
};

// The failure number for an operating system's refusal (an errno value).
Failure fileFailureForErrno(int error);
