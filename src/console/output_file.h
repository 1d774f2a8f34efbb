#pragma once
// The one output file of a run, in one of two ways chosen at construction:
// replacing what stands under its name (file_replacement.h), as a local run
// writes it, or placed in an inbox under a fresh name, as a network session
// does. Either way a file closed before its commit
// leaves nothing of itself behind.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "console/pending_file.h"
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
  std::string directory_;
  InboxNamer inboxNamer_;
  std::function<void(const std::string& path)> placed_;
  std::string trouble_;
  std::unique_ptr<PendingFile> pending_;
};
