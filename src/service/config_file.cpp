#include "service/config_file.h"

#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

struct Reading {
  CommandLine settings;
  std::optional<std::string> refusal;  // the first bad line's, without its number
};

int takeLine(void* user, const char* section, const char* key, const char* value) {
  auto& reading = *static_cast<Reading*>(user);
  if (*section != '\0') {
    reading.refusal = "a key in the section [" + std::string(section) + "]: this file has no sections";
  } else if (auto why = takeSetting(key, value, reading.settings)) {
    // The option's words, without the dashes a file's key has not.
    reading.refusal = why->starts_with("--") ? why->substr(2) : *why;
  }
  return reading.refusal ? 0 : 1;
}

// The parser's knobs are its own globals. A command of several hundred
// bytes is one line; a value is taken whole, ';' and all; an indented line
// is a line of its own, not more of the one before.
void setUpParser() {
  ini_use_stack = false;
  ini_initial_alloc = 4096;
  ini_max_line = 4096;
  ini_allow_inline_comments = false;
  ini_allow_multiline = false;
  ini_stop_on_first_error = true;
}

}  // namespace

CommandLine readConfigFile(const std::string& path, bool mustExist) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), std::fclose);
  if (!file) {
    if (errno == ENOENT && !mustExist) return {};
    return refusedLine("cannot read the configuration file " + path + ": " + std::strerror(errno));
  }
  setUpParser();
  Reading reading;
  const int badLine = ini_parse_file(file.get(), takeLine, &reading);
  if (badLine == 0) return reading.settings;
  if (badLine < 0) return refusedLine("cannot read the configuration file " + path);
  return refusedLine(path + ":" + std::to_string(badLine) + ": " + reading.refusal.value_or("not a line of key = value"));
}

CommandLine configuredCommandLine(const std::vector<std::string_view>& args, const char* inboxVariable,
                                  const std::string& defaultFile) {
  CommandLine line = parseCommandLine(args, inboxVariable);
  if (line.action == CommandLine::Action::Refuse || !readsConfigFile(line)) return withListedFolder(std::move(line));
  CommandLine settings = readConfigFile(line.config.value_or(defaultFile), line.config.has_value());
  if (settings.action == CommandLine::Action::Refuse) return settings;
  return withListedFolder(parseCommandLine(args, inboxVariable, std::move(settings)));
}

std::string defaultConfigFile() { return ZANK_CONFIG_FILE; }
