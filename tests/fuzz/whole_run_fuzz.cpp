// Whole runs of the program in-process on arbitrary key streams, each held
// to what run_oracle.h says a run must leave behind: a clean end, the cursor
// on the screen, no temporary file, and the application file complete and
// byte-exact for the answers typed or absent, an earlier file untouched.
//
// The first byte says which role's file is there before the run (none for
// 6 and 7); then each byte is a key arriving on its own, as typed:
//   0xF0 starts or ends a burst (keys that arrive together),
//   0xF1 ends the current batch with a break,
//   0xF2-0xF5 Up, Down, Left, Right,
//   0xF6 and a byte: that scan code from the cursor block (0xE0),
//   0xF7 and a byte: an extended key with that scan code,
//   0xF8 and a byte: that character;
// every other byte is the character itself (13 Enter, 27 Esc, 8 Backspace).

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/run_oracle.h"

namespace {

KeyScript scriptOf(const std::uint8_t* data, std::size_t size) {
  KeyScript script;
  if (data[0] % 8 < kRoleCount) script.earlierFile = static_cast<Role>(data[0] % 8);
  bool burst = false;
  FakeTerminal::Batch batch;
  auto close = [&](bool breakKey) {
    batch.breakKey = breakKey;
    if (!batch.keys.empty() || breakKey) script.batches.push_back(batch);
    batch = {};
  };
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t b = data[i];
    Key key;
    if (b == 0xF0) {
      close(false);
      burst = !burst;
      continue;
    } else if (b == 0xF1) {
      close(true);
      continue;
    } else if (b >= 0xF2 && b <= 0xF5) {
      constexpr Key kArrows[] = {keys::Up, keys::Down, keys::Left, keys::Right};
      key = kArrows[b - 0xF2];
    } else if (b >= 0xF6 && b <= 0xF8 && i + 1 < size) {
      const std::uint8_t value = data[++i];
      key = b == 0xF6 ? Key{0xE0, value} : b == 0xF7 ? Key::extended(value) : Key::character(value);
    } else {
      key = Key::character(b);
    }
    batch.keys.push_back(key);
    if (!burst) close(false);
  }
  close(false);
  return script;
}

// One directory for every run, emptied before each; removed at the end.
// Never destroyed, so the removal at exit can still name it.
const std::filesystem::path& workDirectory() {
  static const std::filesystem::path* directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zank-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return new std::filesystem::path(pattern);
  }();
  static const int removeAtExit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory(), ignored);
  });
  (void)removeAtExit;
  return *directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const KeyScript script = scriptOf(data, size);
  const RunCheck check = runAndCheck(workDirectory(), script);
  if (!check.fault.empty()) {
    std::fprintf(stderr, "whole run: %s\nkeys: %s\n", check.fault.c_str(), describe(script).c_str());
    std::abort();
  }
  return 0;
}
