#include "console/output_file.h"

#include "console/file_replacement.h"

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
