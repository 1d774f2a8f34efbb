// The program on the terminal it was started in, or, with its options, one
// applicant's session on a connection handed over by a network service.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/answers.h"
#include "console/console.h"
#include "console/output_file.h"
#include "console/run.h"
#include "navigation/program_flow.h"
#include "service/command_line.h"
#include "service/door32.h"
#include "service/inbox_name.h"
#include "service/sessions.h"

namespace {

// Written whole to standard output; a failed write says so on standard error.
bool printed(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return true;
  std::fprintf(stderr, "zank-app: standard output: %s\n", std::strerror(errno));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line =
      parseCommandLine(std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc), std::getenv("ZANK_APP_INBOX"));
  switch (line.action) {
    case CommandLine::Action::Help:
      return printed(helpText()) ? 0 : 1;
    case CommandLine::Action::Version:
      return printed(versionText()) ? 0 : 1;
    case CommandLine::Action::Refuse:
      std::fprintf(stderr, "zank-app: %s\n", line.refusal.c_str());
      return kUsageExitStatus;
    case CommandLine::Action::List:
    case CommandLine::Action::Show:
      // The reader of the inbox comes with its own layer.
      std::fputs("zank-app: reading the inbox is not built yet\n", stderr);
      return kUsageExitStatus;
    case CommandLine::Action::Run:
      break;
  }
  std::string error;
  const SessionLimits limits = limitsFor(line, std::getenv("SSH_CONNECTION"));
  std::unique_ptr<UnixTerminal> terminal;
  std::optional<DoorInfo> door;  // a door's drop file: the caller's names, the board and the node
  Answers prefill;
  if (line.door32) {
    DoorStart start = openDoorSession(*line.door32, limits);
    door = std::move(start.door);
    if (!start.terminal) {
      if (!start.error.empty()) std::fprintf(stderr, "zank-app: %s\n", start.error.c_str());
      return start.exitStatus;
    }
    terminal = std::move(start.terminal);
    prefill[AnswerField::handle] = doorText(door->alias);
    prefill[AnswerField::realName] = doorText(door->realName);
  } else {
    terminal = line.telnet ? openTelnetSession(error, limits) : openProcessTerminal(error, limits);
  }
  if (!terminal) {
    std::fprintf(stderr, "zank-app: %s\n", error.c_str());
    return 1;
  }
  Console console(*terminal);
  const auto inbox = inboxDirectory(line);
  OutputFile file = inbox ? OutputFile(*inbox, stampedInboxNames()) : OutputFile();
  try {
    return runToEnd(console, file, [&] { ProgramFlow::run(console, file, prefill); });
  } catch (const std::exception& fault) {
    // A fault of the program itself, after runToEnd has cleaned up: the
    // shell is told why.
    std::fprintf(stderr, "\nzank-app: %s\n", fault.what());
    return kFailureExitStatus;
  }
}
