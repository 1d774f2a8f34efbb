#pragma once
// The group hears of each application: the operator's command, run for an
// application just placed in the inbox without holding the applicant's
// session. An intermediate process in a session of its own (standard input
// and output on /dev/null, none of the session's descriptors) runs it
// through /bin/sh -c, waits for it and logs how it ended with the first line
// of its error output. Nothing the applicant typed goes into the command or
// its environment: the command reads the file.

#include <string>

class SessionLog;

struct PlacedApplication {
  std::string file;  // absolute path
  std::string role;  // "artist"
  std::string peer;  // "127.0.0.1:40000", or "-"
};

// Starts the command and returns at once; `log` may be null.
void announceApplication(const std::string& command, const PlacedApplication& application, SessionLog* log);
