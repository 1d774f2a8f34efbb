#include "console/output_file.h"

#include <cerrno>

#include "console/file_replacement.h"
#include "console/temporary_file.h"

namespace {

// The name as it is stored: cut to 255 bytes and upper-cased, as the PC
// knew it; raises the failure of a name that cannot be one.
std::string storedName(std::string_view name, const SourcePlace& place) {
  std::string cut(name.substr(0, 255));
  for (char& c : cut) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (cut.empty() || cut.find_first_of("*?") != std::string::npos) raiseFailure(Failure::BadFileName, place);
  return cut;
}

// The inbox's way: the name is chosen only once the file is complete, and
// one that is taken is met by a fresh one, never replaced.
class InboxPlacement final : public PendingFile {
 public:
  InboxPlacement(std::string target, const InboxNamer& namer, std::string& trouble)
      : target_(std::move(target)), namer_(namer), trouble_(trouble) {}

  // Nothing that stands in the inbox is looked at, let alone touched.
  void open(const SourcePlace& place) {
    const std::string directory = directoryOf(target_);
    if (const int error = temporary_.open(directory, 0666); error != 0) failOfFile(trouble_, error, directory, place);
  }

  void write(std::string_view text, const SourcePlace& place) override {
    if (const Failure failure = temporary_.write(text); failure != Failure::None) {
      failOfWrite(trouble_, failure, target_, place);
    }
  }

  // A link and the no-replace rename never replace: EEXIST where the name
  // is taken.
  std::string commit(const SourcePlace& place) override {
    const int error = temporary_.finish([&] { return underFreshName(&TemporaryFile::link); },
                                        [&] { return underFreshName(&TemporaryFile::renameNoReplace); });
    if (error != 0) failOfFile(trouble_, error, target_, place);
    return target_;
  }

 private:
  int underFreshName(int (TemporaryFile::*take)(std::string path));

  std::string target_;  // the file's own name, then the one it is placed under
  const InboxNamer& namer_;
  std::string& trouble_;
  TemporaryFile temporary_;
};

// A name that is taken is met by a fresh one; bounded, as only chance or a
// full directory of names makes them meet. 0, or the errno.
int InboxPlacement::underFreshName(int (TemporaryFile::*take)(std::string path)) {
  const std::string directory = directoryOf(target_);
  const std::string fileName = target_.substr(target_.rfind('/') + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = namer_(fileName);
    if (name.empty()) return EIO;
    std::string path = directory + "/" + name;
    const int error = (temporary_.*take)(path);
    if (error == 0) target_ = std::move(path);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

std::unique_ptr<PendingFile> openInInbox(const std::string& target, const InboxNamer& namer, std::string& trouble,
                                         const SourcePlace& place) {
  // Everything that can run out of memory happens before a file is opened.
  auto file = std::make_unique<InboxPlacement>(target, namer, trouble);
  file->open(place);
  return file;
}

}  // namespace

OutputFile::OutputFile(std::string directory) : directory_(std::move(directory)) {}

OutputFile::OutputFile(std::string directory, InboxNamer namer)
    : directory_(std::move(directory)), inboxNamer_(std::move(namer)) {}

OutputFile::~OutputFile() { close(); }

bool OutputFile::isOpen() const { return pending_ != nullptr; }

void OutputFile::create(std::string_view name, const SourcePlace& place) {
  const std::string cut = storedName(name, place);
  if (pending_ != nullptr) raiseFailure(Failure::FileAlreadyOpen, place);
  const std::string target = cut.front() == '/' ? cut : directory_ + "/" + cut;
  pending_ = inboxNamer_ ? openInInbox(target, inboxNamer_, trouble_, place) : openReplacement(target, trouble_, place);
}

void OutputFile::writeText(std::string_view text, const SourcePlace& place) {
  if (pending_ == nullptr) raiseFailure(Failure::NoFileOpen, place);
  pending_->write(text, place);
}

void OutputFile::endLine(const SourcePlace& place) { writeText("\r\n", place); }

void OutputFile::commit(const SourcePlace& place) {
  if (pending_ == nullptr) raiseFailure(Failure::NoFileOpen, place);
  // Taken from the open file first, so a commit that fails drops it.
  const std::unique_ptr<PendingFile> file = std::move(pending_);
  const std::string path = file->commit(place);
  if (inboxNamer_ && placed_) placed_(path);
}

void OutputFile::close() noexcept { pending_.reset(); }
