/*
 * Reads an application file back into its role and answers by holding it against the layout
 * ApplicationWriter produces, stopping at the first mismatch with a worded reason. The bytes are
 * split at CR LF, the header box yields the role through its form title, and that role's table
 * entry then says which empty lines and labelled answers must follow. Expected text comes from the
 * writer's own functions, so a change of layout there also changes what is accepted here.
 */
#include "appfile/application_reader.h"

#include <algorithm>
#include <array>

#include "appfile/application_writer.h"
#include "common/cp437_text.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kHeaderLines = 6;
constexpr std::size_t kTitleLine = 3;  // the fourth, which frames the form title
constexpr Cp437Text kTitleOpen = "───══ ";
constexpr Cp437Text kTitleClose = " ══───";
constexpr char kBullet = Cp437Text::glyph("∙");

ReadApplication damaged(std::string why) { return {std::nullopt, std::move(why)}; }

std::string lineName(std::size_t index) { return "line " + std::to_string(index + 1); }

// A text from the file as a reason quotes it: printable ASCII, anything else
// as '?', cut to a few words.
std::string quoted(std::string_view text) {
  constexpr std::size_t kMost = 24;
  std::string out = "\"";
  // Bytes from 0x80 up become '?' whether char is signed or not: negative values fail the first
  // test, large ones the second.
  for (char c : text.substr(0, kMost)) out += c >= 0x20 && c <= 0x7E ? c : '?';
  return out + (text.size() > kMost ? "...\"" : "\"");
}

// A label's words, as a reason names them (all the labels are ASCII but
// the bullets between the words).
std::string labelWords(const Cp437Text& label) {
  std::string words;
  for (char c : label.view()) words += c == kBullet ? ' ' : c;
  return words;
}

// The lines that end in CR LF, and what follows the last of them.
struct Lines {
  // Views into the caller's bytes, which must outlive this struct and the Parse that holds it.
  std::vector<std::string_view> complete;
  std::string_view rest;
};

Lines splitLines(std::string_view bytes) {
  Lines lines;
  // A lone CR or LF does not split, so it stays inside its line. "a\r\nb" gives the complete line
  // "a" and the rest "b"; "a\r\n" leaves the rest empty.
  for (std::size_t end; (end = bytes.find(kLineEnd)) != std::string_view::npos;) {
    lines.complete.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + kLineEnd.size());
  }
  lines.rest = bytes;
  return lines;
}

// The title between the frame's ends on the fourth line of the header box:
// ":", blanks, "───══ ", the title, " ══───", blanks, "|".
std::optional<std::string_view> framedTitle(std::string_view line) {
  if (line.size() < 2 || line.front() != ':' || line.back() != '|') return std::nullopt;
  std::string_view inner = line.substr(1, line.size() - 2);
  // When there is nothing but blanks the search gives npos, which min cuts to the whole length;
  // the next line then finds npos too, and npos + 1 wraps to 0, so it removes nothing.
  inner.remove_prefix(std::min(inner.find_first_not_of(' '), inner.size()));
  inner.remove_suffix(inner.size() - (inner.find_last_not_of(' ') + 1));
  const std::string_view open = kTitleOpen.view();
  const std::string_view close = kTitleClose.view();
  // The length test keeps the two ends from overlapping. Ends sharing a single blank would pass
  // both other tests, and the subtraction below would wrap around.
  if (inner.size() < open.size() + close.size() || !inner.starts_with(open) || !inner.ends_with(close)) {
    return std::nullopt;
  }
  return inner.substr(open.size(), inner.size() - open.size() - close.size());
}

std::optional<Role> roleOfTitle(std::string_view title) {
  for (const RoleInfo& info : roleTable) {
    if (info.formTitle == title) return info.role;
  }
  return std::nullopt;
}

// The header box but its title line, which is the same for every role.
const std::array<std::string, kHeaderLines>& commonHeader() {
  static const auto box = ApplicationWriter::headerBox(roleTable[0].formTitle);
  return box;
}

class Parse {
 public:
  explicit Parse(std::string_view bytes) : lines_(splitLines(bytes)) {}

  // Line `index`, if the file has it whole.
  std::optional<std::string_view> line(std::size_t index) const {
    if (index < lines_.complete.size()) return lines_.complete[index];
    return std::nullopt;
  }

  // Why the file has no line `index`.
  std::string endsBefore(std::size_t index) const {
    if (lines_.rest.empty()) return index == 0 ? "empty" : "cut short after " + lineName(index - 1);
    // A file with LF ends alone has no CR LF to split at, so its whole text lands in the rest; an
    // LF there explains a missing header line better than a cut would.
    if (index < kHeaderLines && lines_.rest.find('\n') != std::string_view::npos) return lfAlone(index);
    return "cut short: " + lineName(index) + " has no line end";
  }

  static std::string lfAlone(std::size_t index) { return lineName(index) + " ends in LF alone, not CR LF"; }

  // How many lines, or parts of one, follow line `index`.
  std::size_t after(std::size_t index) const {
    // The comparison comes first because the sizes are unsigned. With 10 complete lines, index 7
    // and a non-empty rest, this gives 2 and the result is 3.
    const std::size_t whole = lines_.complete.size() > index + 1 ? lines_.complete.size() - index - 1 : 0;
    return whole + (lines_.rest.empty() ? 0 : 1);
  }

 private:
  Lines lines_;
};

}  // namespace

std::size_t maxApplicationSize() {
  // Worked out on the first call and kept: the longest file among the roles when answers have
  // kAnswerLength bytes.
  static const std::size_t most = [] {
    std::size_t largest = 0;
    for (const RoleInfo& info : roleTable) largest = std::max(largest, ApplicationWriter::fileLength(info, kAnswerLength));
    return largest;
  }();
  return most;
}

ReadApplication readApplication(std::string_view bytes, std::optional<Role> namedRole) {
  // Tested before the split, so an oversized input costs no further work.
  if (bytes.size() > maxApplicationSize()) return damaged("larger than any application");
  const Parse parse(bytes);

  std::optional<Role> role;
  for (std::size_t i = 0; i < kHeaderLines; ++i) {
    const auto line = parse.line(i);
    if (!line) return damaged(parse.endsBefore(i));
    if (i == kTitleLine) {
      const auto title = framedTitle(*line);
      if (!title) return damaged(lineName(i) + " frames no form title");
      role = roleOfTitle(*title);
      if (!role) return damaged("unknown form title " + quoted(*title));
      // framedTitle takes any number of blanks around the frame; comparing with the rebuilt box
      // rejects padding the writer would not produce.
      if (*line != ApplicationWriter::headerBox(*title)[i]) {
        return damaged(lineName(i) + " is not laid out as the header's");
      }
    } else if (*line != commonHeader()[i]) {
      // A line ending in LF alone arrives joined to the one after it, so an LF inside the line
      // gives that reason instead of a plain mismatch.
      return damaged(line->find('\n') != std::string_view::npos ? Parse::lfAlone(i)
                                                                 : lineName(i) + " is not the header box's");
    }
  }
  const RoleInfo& info = roleInfo(*role);
  // The title in the header decides the role; a role known from the file's name can only
  // contradict it.
  if (namedRole && *namedRole != *role) {
    return damaged("the header's title is " + std::string(info.formTitle) + ", the name's file is " +
                   std::string(roleInfo(*namedRole).fileName));
  }

  std::size_t next = kHeaderLines;
  for (int i = 0; i < info.headerGap; ++i, ++next) {
    const auto line = parse.line(next);
    if (!line) return damaged(parse.endsBefore(next));
    if (!line->empty()) return damaged(lineName(next) + " is not the empty line after the header");
  }

  Application application{*role, {}, {}};
  for (const FileField& field : info.fileFields) {
    const auto line = parse.line(next);
    if (!line) return damaged(parse.endsBefore(next));
    const std::string prefix = ApplicationWriter::fieldPrefix(field, info.fileLabelWidth);
    if (!line->starts_with(prefix)) return damaged(lineName(next) + " is not the " + labelWords(field.label) + " line");
    const std::string_view answer = line->substr(prefix.size());
    // An answer of exactly kAnswerLength bytes passes, as does an empty one; blanks are kept as
    // they stand.
    if (answer.size() > kAnswerLength) return damaged(lineName(next) + " holds more than an answer can");
    application.lines.push_back({field, std::string(answer)});
    // The list above keeps the file's order, while this entry is found by field; were a field
    // listed twice, the later line would win here.
    application.answers[field.field] = std::string(answer);
    ++next;
  }
  // `next` is one past the last line read and at least kHeaderLines, so the subtraction cannot
  // wrap. An unfinished piece after the last CR LF counts as a line too.
  if (const std::size_t extra = parse.after(next - 1); extra > 0) {
    return damaged(std::to_string(extra) + (extra == 1 ? " line" : " lines") + " after the last answer");
  }
  return {std::move(application), {}};
}
