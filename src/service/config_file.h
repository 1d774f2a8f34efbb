#pragma once
// The operator's configuration file: the served sessions' settings in one
// place, `key = value` a line with the long options' names as keys, `#` or
// `;` starting a comment line. The command line overrides it; a plain local
// run never reads it.

#include <string>
#include <string_view>
#include <vector>

#include "service/command_line.h"

// The settings of the file at `path` as a command line holding them alone;
// Action::Refuse for a line that is not `key = value`, an unknown key or a
// bad value, naming the file and the line. A missing file is no settings,
// unless it was asked for by name (`mustExist`).
CommandLine readConfigFile(const std::string& path, bool mustExist);

// The command line as the run takes it: over the configuration file where
// the run reads one (`--config`'s, else `defaultFile`).
CommandLine configuredCommandLine(const std::vector<std::string_view>& args, const char* inboxVariable,
                                  const std::string& defaultFile);

// The build's configuration file, under its SYSCONFDIR.
std::string defaultConfigFile();
