#include "service/serve.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/run.h"
#include "service/inbox_check.h"
#include "service/session_log.h"
#include "service/session_report.h"
#include "service/sessions.h"
#include "session/line_writer.h"

namespace {

std::string howServed(const CommandLine& line, const char* ssh) {
  if (line.telnet) return "telnet";
  if (line.door32) return "door";
  return ssh != nullptr && *ssh != '\0' ? "ssh" : "local";
}

// The operator's log where the command line and the way in say; null, with
// `error` set, when it cannot be opened.
std::unique_ptr<SessionLog> openLog(const CommandLine& line, const char* ssh, bool network, std::string& error) {
  // Under SSH, standard error goes down the applicant's channel too.
  const bool applicantsStderr = (ssh != nullptr && *ssh != '\0') || stderrIsTheApplicants();
  return SessionLog::open(SessionLog::choose(line, network, applicantsStderr), line.log.value_or(""), error);
}

}  // namespace

int serve(const CommandLine& line, const ServedProgram& program) {
  const char* ssh = std::getenv("SSH_CONNECTION");
  const bool network = isNetworkSession(line, ssh);
  std::string error;
  const auto log = openLog(line, ssh, network, error);
  if (!log) {
    std::fprintf(stderr, "zank-app: %s\n", error.c_str());
    return kUsageExitStatus;
  }
  const SessionLimits limits = limitsFor(line, ssh);
  std::unique_ptr<Session> terminal;
  std::optional<DoorInfo> door;  // a door's drop file: the caller's names, the board and the node
  int callerFd = STDIN_FILENO;
  if (line.door32) {
    DoorStart start = openDoorSession(*line.door32, limits);
    door = std::move(start.door);
    if (!start.terminal) {
      if (!start.error.empty()) std::fprintf(stderr, "zank-app: %s\n", start.error.c_str());
      return start.exitStatus;
    }
    terminal = std::move(start.terminal);
    callerFd = terminal->descriptors().in;
  }
  SessionReport report(*log, howServed(line, ssh), sessionPeer(callerFd));
  if (door) report.door(door->board, door->node);
  const auto inbox = inboxDirectory(line, network);
  // A form filled in for an inbox that takes nothing would be lost: the
  // applicant hears so before any screen, the operator why.
  if (network && inbox) {
    if (const std::string trouble = inboxTrouble(*inbox, program.largestFile); !trouble.empty()) {
      tellPlainly(terminal ? terminal->descriptors().out : STDOUT_FILENO, kInboxClosedLine);
      report.refused(*inbox, trouble);
      return kInboxClosedExitStatus;
    }
  }
  if (!terminal) terminal = line.telnet ? openTelnetSession(error, limits) : openProcessTerminal(error, limits);
  if (!terminal) {
    std::fprintf(stderr, "zank-app: %s\n", error.c_str());
    return 1;
  }
  terminal->onStarted([&](const SessionFacts& facts) { report.started(facts); });
  Console console(*terminal);
  OutputFile file = inbox ? OutputFile(*inbox, program.inboxNames) : OutputFile();
  report.forApplications(program.roleOfFile, line.onApplication);
  file.onPlaced(std::bind_front(&SessionReport::placed, &report));
  return runToEnd(console, file, [&] { program.run(console, file, door ? &*door : nullptr); },
                  [&](const RunOutcome& outcome) { report.ended(outcome, inbox.value_or(""), file.trouble()); });
}

