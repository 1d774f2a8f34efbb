#pragma once
// A fresh directory for a test or a benchmark run, removed with everything in
// it at the end, even where a test left parts of it read-only. A run that
// may end by std::exit asks for it to be removed then too.

#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

class TempDirectory {
 public:
  enum class Removal { AtEnd, AlsoAtExit };

  explicit TempDirectory(const std::string& prefix = "zank-test", Removal removal = Removal::AtEnd) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "cannot make a temporary directory");
    }
    path_ = pattern;
    if (removal == Removal::AlsoAtExit) {
      static const int registered = std::atexit([] {
        for (const std::string& path : leftAtExit()) remove(path);
      });
      (void)registered;
      leftAtExit().push_back(path_);
    }
  }
  ~TempDirectory() {
    std::erase(leftAtExit(), path_);
    remove(path_);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Every name in the directory, hidden ones included, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static void remove(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(path, ignored)) {
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path, ignored);
  }
  // Never destroyed, so that it outlives every directory at exit.
  static std::vector<std::string>& leftAtExit() {
    static auto* paths = new std::vector<std::string>;
    return *paths;
  }

  std::string path_;
};
