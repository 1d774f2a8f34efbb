#pragma once
// A whole run of the program in-process on a key script, and what it must
// leave behind, for the soak and the fuzzer alike: a clean end (normal end,
// break, or the script running out), the cursor on the screen in every
// update, no temporary file, and the application file either complete and
// byte for byte what the typed answers make, or absent, with an earlier file
// of that name untouched.
//
// The expected answers come from the key script alone: the keys still
// waiting when the form's file has just been created are played through a
// small model of the line editor. The expected file is built from the layout
// in role_expectations.h, not by the program's writer.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/output_file.h"
#include "support/fake_terminal.h"
#include "support/role_expectations.h"
#include "support/temporary_files.h"
#include "support/whole_program.h"

struct KeyScript {
  std::vector<Key> typeAhead;
  std::vector<FakeTerminal::Batch> batches;  // one without keys only with a break
  std::optional<Role> earlierFile;           // a file of this role's name exists before the run
};

// The line editor as the applicant sees it: Backspace and Left take back one
// byte, Esc the whole line, Enter ends it, anything else is one byte (NUL for
// an extended key) up to 255.
class EditorModel {
 public:
  // False once the key ended the line.
  bool apply(const Key& key) {
    if (key == keys::Backspace || key == keys::Left) {
      if (!line.empty()) line.pop_back();
    } else if (key == keys::Esc) {
      line.clear();
    } else if (key == keys::Enter) {
      return false;
    } else if (line.size() < 255) {
      line += key.byte();
      longest = std::max(longest, line.size());
    }
    return true;
  }
  // The line as an answer stores it: leading blanks dropped.
  std::string answer() const {
    const auto first = line.find_first_not_of(" \t\n");
    return first == std::string::npos ? std::string{} : line.substr(first);
  }

  std::string line;
  std::size_t longest = 0;  // the most bytes the line ever held
};

// The fake terminal, watched: every update's cursor is checked, and the keys
// still to come are noted at the first read after the form's file was
// created (the run's output file is open).
class WatchedTerminal : public FakeTerminal {
 public:
  explicit WatchedTerminal(const KeyScript& script) {
    recordFrames = false;
    typeAhead(script.typeAhead);
    for (const Batch& batch : script.batches) {
      if (batch.breakKey) {
        thenBreak(batch.keys);
      } else {
        then(batch.keys);
      }
    }
  }

  void present(const Screen& screen) override {
    FakeTerminal::present(screen);
    last_ = &screen;
    const bool inside = screen.row() >= 1 && screen.row() <= kRows && screen.col() >= 1 && screen.col() <= kCols &&
                        screen.visibleCol() >= 1 && screen.visibleCol() <= kCols;
    if (!inside && cursorFault.empty()) {
      cursorFault = "cursor at " + std::to_string(screen.row()) + "," + std::to_string(screen.col()) + " in update " +
                    std::to_string(presents);
    }
  }

  // The run's output file, whose creation starts the form.
  void watch(const OutputFile& file) { file_ = &file; }

  void readInput(Keyboard& keyboard, Wait wait) override {
    if (!formStart && temporaryFileExists()) {
      formStart = FormStart{{keyboard.queue.begin(), keyboard.queue.end()},
                            keyboard.breakRequested,
                            delivered_,
                            last_ != nullptr ? roleOnScreen(*last_) : std::nullopt};
    }
    const std::size_t before = keyboard.queue.size();
    try {
      FakeTerminal::readInput(keyboard, wait);
    } catch (...) {
      delivered_ += keyboard.queue.size() - before;
      throw;
    }
    delivered_ += keyboard.queue.size() - before;
  }

  struct FormStart {
    std::deque<Key> queued;  // delivered, not yet read
    bool breakPending;
    std::size_t delivered;     // keys of the script delivered so far
    std::optional<Role> role;  // the form whose title is shown
  };
  std::optional<FormStart> formStart;
  std::string cursorFault;

 private:
  // The form's file is open: unnamed in this process, or hidden beside.
  // The form's file is created: open, in whichever way it is kept.
  bool temporaryFileExists() const { return file_ != nullptr && file_->isOpen(); }

  static std::optional<Role> roleOnScreen(const Screen& screen) {
    std::string text;
    for (int row = 1; row <= kRows; ++row) text += cellTextUtf8(screen, row, 1, kCols) + "\n";
    std::optional<Role> found;
    for (const RoleExpectation& role : roleExpectations()) {
      if (text.find(std::string(role.formTitle)) == std::string::npos) continue;
      if (found) return std::nullopt;  // two titles: no form
      found = role.role;
    }
    return found;
  }

  const Screen* last_ = nullptr;
  const OutputFile* file_ = nullptr;
  std::size_t delivered_ = 0;
};

// What the line editor makes of the keys from the form's start on.
struct FormOutcome {
  enum class Kind { Completed, Broken, Exhausted } kind;
  std::vector<std::string> answers;  // as stored, in the order the rows are read
};

inline FormOutcome playForm(const WatchedTerminal::FormStart& start, const KeyScript& script, int rows) {
  std::deque<Key> queue = start.queued;
  bool breakPending = start.breakPending;
  // The first batch not yet delivered: the one after those that held the
  // keys delivered so far. A break alone taken before would have ended the
  // run, so any after them are still to come.
  std::size_t batch = 0;
  for (std::size_t keysBefore = script.typeAhead.size(); keysBefore < start.delivered; ++batch) {
    keysBefore += script.batches[batch].keys.size();
  }
  std::vector<std::string> answers;
  for (int row = 0; row < rows; ++row) {
    EditorModel editor;
    for (;;) {
      // A break is acted on before any key, even one delivered with it.
      if (breakPending) return {FormOutcome::Kind::Broken, answers};
      if (queue.empty()) {
        if (batch == script.batches.size()) return {FormOutcome::Kind::Exhausted, answers};
        const FakeTerminal::Batch& next = script.batches[batch++];
        queue.insert(queue.end(), next.keys.begin(), next.keys.end());
        breakPending = next.breakKey;
        continue;
      }
      const Key key = queue.front();
      queue.pop_front();
      if (!editor.apply(key)) break;
    }
    answers.push_back(editor.answer());
  }
  return {FormOutcome::Kind::Completed, answers};
}

// The role's file for these answers (CP437 bytes, in the order the rows are
// read).
inline std::string expectedFile(const RoleExpectation& role, const std::vector<std::string>& answers) {
  std::map<AnswerField, std::string> stored;
  for (std::size_t i = 0; i < role.rows.size(); ++i) stored[role.rows[i].field] = answers.at(i);
  std::string file;
  for (std::string_view line :
       {kHeaderLine1, kHeaderLine2, kHeaderLine3, role.headerTitleLine, kHeaderLine5, kHeaderLine6}) {
    file += cp437::fromUtf8(line) + "\r\n";
  }
  for (int i = 0; i < role.headerGap; ++i) file += "\r\n";
  for (const ExpectedLine& line : role.lines) file += cp437::fromUtf8(line.prefix) + stored[line.field] + "\r\n";
  return file;
}

inline constexpr std::string_view kEarlierContent = "an earlier application\r\n";

struct RunCheck {
  std::string fault;  // empty when the run did all it must
  enum class Reached { NoForm, Completed, Broken, Exhausted } reached = Reached::NoForm;
  std::optional<Role> role;
  bool earlierFileKept = false;      // an earlier file of the form's name stayed
  bool earlierFileReplaced = false;  // the new file took its place
  bool fullLine = false;             // an answer held the editor's 255 bytes
};

inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empties `directory`, puts the earlier file there, runs the whole program on
// `script` and checks what it did.
inline RunCheck runAndCheck(const std::filesystem::path& directory, const KeyScript& script) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) std::filesystem::remove_all(entry.path());
  std::map<std::string, std::string> expected;  // file name -> content
  if (script.earlierFile) {
    const std::string name(roleInfo(*script.earlierFile).fileName);
    std::ofstream(directory / name, std::ios::binary) << kEarlierContent;
    expected[name] = kEarlierContent;
  }

  WatchedTerminal terminal(script);
  const RunResult result =
      runWholeProgram(terminal, directory.string(), [&](const OutputFile& file) { terminal.watch(file); });

  RunCheck check;
  const int status = result.exitStatus;
  if (status != 0 && status != kScriptExhausted) check.fault = "exit status " + std::to_string(status);
  if (!terminal.restored) check.fault = "terminal not restored";
  if (!terminal.cursorFault.empty()) check.fault = terminal.cursorFault;
  if (!check.fault.empty()) return check;

  if (terminal.formStart) {
    if (!terminal.formStart->role) {
      check.fault = "no single role title on the form";
      return check;
    }
    const RoleExpectation& role = roleExpectations().at(static_cast<std::size_t>(*terminal.formStart->role));
    check.role = role.role;
    const FormOutcome outcome = playForm(*terminal.formStart, script, static_cast<int>(role.rows.size()));
    switch (outcome.kind) {
      case FormOutcome::Kind::Completed:
        check.reached = RunCheck::Reached::Completed;
        expected[std::string(role.fileName)] = expectedFile(role, outcome.answers);
        for (const std::string& answer : outcome.answers) check.fullLine |= answer.size() == 255;
        break;
      case FormOutcome::Kind::Broken:
        check.reached = RunCheck::Reached::Broken;
        if (status != 0) check.fault = "a break in the form ended with status " + std::to_string(status);
        break;
      case FormOutcome::Kind::Exhausted:
        check.reached = RunCheck::Reached::Exhausted;
        if (status != kScriptExhausted) check.fault = "the form's keys ran out, yet status " + std::to_string(status);
        break;
    }
    if (script.earlierFile == role.role) {
      check.earlierFileReplaced = outcome.kind == FormOutcome::Kind::Completed;
      check.earlierFileKept = !check.earlierFileReplaced;
    }
  }
  // An unnamed temporary file shows only while it is open: none may be.
  if (!temporary_files::unnamedOpenIn(directory).empty()) {
    check.fault = "an unnamed temporary file is still open";
    return check;
  }
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    found[entry.path().filename().string()] = fileBytes(entry.path());
  }
  if (found != expected) {
    std::string text = "files differ from what the keys make; found:";
    for (const auto& [name, content] : found) text += "\n  " + name + ": " + content;
    text += "\nexpected:";
    for (const auto& [name, content] : expected) text += "\n  " + name + ": " + content;
    check.fault = text;
  }
  return check;
}

// The script as {code,scan} keys in [batches], for a failure message.
inline std::string describe(const KeyScript& script) {
  std::string text;
  auto key = [](const Key& k) { return "{" + std::to_string(k.code) + "," + std::to_string(k.scan) + "}"; };
  for (const Key& k : script.typeAhead) text += key(k);
  if (!script.typeAhead.empty()) text += " | ";
  for (const FakeTerminal::Batch& batch : script.batches) {
    text += "[";
    for (const Key& k : batch.keys) text += key(k);
    text += batch.breakKey ? " break] " : "] ";
  }
  if (script.earlierFile) text += " earlier file of role " + std::to_string(static_cast<int>(*script.earlierFile));
  return text;
}
