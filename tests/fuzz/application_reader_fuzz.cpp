// The application reader on arbitrary files, and what --list and --show
// print of them. The first byte names the file: 0-5 an inbox name of that
// role, 6-11 the role's own file name, any other a name taken from the
// input (its length the next byte, then the name). The rest is the file.
// Checked: a damaged file has a reason of printable ASCII; a file read as
// an application is exactly what the writer's layout makes of its answers,
// so nothing else passes; what the reader prints holds no control byte but
// its line ends, one a line of the file, and its JSON line is UTF-8.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "appfile/application_reader.h"
#include "appfile/application_writer.h"
#include "reader/inbox_reader.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "application reader: %s\n", what);
  std::abort();
}

// Line ends "\n" only where `lineEnds` says, no other control, and none
// at all of DEL.
void expectNoControls(std::string_view text, std::size_t lineEnds, const char* what) {
  std::size_t seen = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      ++seen;
    } else if (byte < 0x20 || byte == 0x7F) {
      fail(what);
    }
  }
  if (seen != lineEnds) fail(what);
}

void expectUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t extra = lead < 0x80            ? 0
                              : (lead & 0xE0) == 0xC0 ? 1
                              : (lead & 0xF0) == 0xE0 ? 2
                              : (lead & 0xF8) == 0xF0 ? 3
                                                      : 4;
    if (extra > 3 || i + extra >= text.size()) fail("JSON that is no UTF-8");
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) fail("JSON that is no UTF-8");
    }
    i += extra + 1;
  }
}

// The file the writer makes of these answers.
std::string writtenLayout(const Application& application) {
  const RoleInfo& info = roleInfo(application.role);
  std::string file;
  for (const std::string& line : ApplicationWriter::headerBox(info.formTitle)) file += line + "\r\n";
  for (int i = 0; i < info.headerGap; ++i) file += "\r\n";
  for (const AnswerLine& line : application.lines) {
    file += ApplicationWriter::fieldPrefix(line.line, info.fileLabelWidth) + line.answer + "\r\n";
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::uint8_t selector = data[0];
  input.remove_prefix(1);
  std::string name;
  std::optional<Role> named;
  if (selector < 2 * kRoleCount) {
    const RoleInfo& info = roleTable[selector % kRoleCount];
    named = info.role;
    name = (selector < kRoleCount ? "20261224T235959Z-K3F9QA-" : "") + std::string(info.fileName);
  } else if (!input.empty()) {
    const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(input[0]), input.size() - 1);
    name = std::string(input.substr(1, length));
    input.remove_prefix(1 + length);
  }

  const ReadApplication read = readApplication(input, named);
  if (read.application) {
    if (!read.damage.empty()) fail("an application with a damage");
    if (writtenLayout(*read.application) != input) fail("read what the writer would not write");
    const RoleInfo& info = roleInfo(read.application->role);
    const std::size_t lines = 6 + static_cast<std::size_t>(info.headerGap) + info.fileFields.size();
    for (GlyphEncoding encoding : {GlyphEncoding::Utf8, GlyphEncoding::Cp437}) {
      expectNoControls(shownApplication(*read.application, encoding), lines, "--show wrote a control");
    }
  } else {
    if (read.damage.empty()) fail("damaged without a reason");
    for (char c : read.damage) {
      if (c < 0x20 || c > 0x7E) fail("a reason that is not printable ASCII");
    }
  }

  const InboxEntry entry = entryOf(name, input);
  for (GlyphEncoding encoding : {GlyphEncoding::Utf8, GlyphEncoding::Cp437}) {
    const std::string line = tableLine(entry, encoding);
    expectNoControls(line, 1, "--list wrote a control");
    if (line.back() != '\n') fail("a table line without its end");
  }
  const std::string json = jsonLine(entry);
  expectNoControls(json, 1, "--json wrote a control");
  if (json.back() != '\n') fail("a JSON line without its end");
  expectUtf8(json);
  return 0;
}
