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
#include "service/proxy_door.h"
#include "service/session_log.h"
#include "service/session_report.h"
#include "service/sessions.h"
#include "session/line_writer.h"

namespace {

std::string howServed(const CommandLine& line) {
  if (line.telnet) return "telnet";
  if (line.web) return "web";
  if (line.door32) return "door";
  return line.ssh ? "ssh" : "local";
}

// The operator's log where the command line and the way in say; null, with
// `error` set, when it cannot be opened.
std::unique_ptr<SessionLog> openLog(const CommandLine& line, std::string& error) {
  // Under SSH, standard error goes down the applicant's channel too.
  const bool applicantsStderr = line.ssh || stderrIsTheApplicants();
  const auto where = SessionLog::choose(line, isNetworkSession(line), applicantsStderr, stderrIsTheJournal());
  return SessionLog::open(where, line.log.value_or(""), error, applicantsStderr);
}

// A session that ends before it could open: the reason on standard error
// and in the log.
int notOpened(SessionReport& report, int exitStatus, const std::string& error) {
  std::fprintf(stderr, "zank-app: %s\n", error.c_str());
  report.notOpened(exitStatus, error);
  return exitStatus;
}

// The program on `terminal`, its file placed in `inbox` where there is one.
int runOn(Session& terminal, const std::optional<std::string>& inbox, const ServedProgram& program,
          const DoorInfo* door, const CommandLine& line, SessionReport& report) {
  terminal.onStarted([&](const SessionFacts& facts) { report.ready(facts); });
  Console console(terminal);
  OutputFile file = inbox ? OutputFile(*inbox, program.inboxNames) : OutputFile();
  report.forApplications(program.roleOfFile, line.onApplication);
  file.onPlaced(std::bind_front(&SessionReport::placed, &report));
  return runToEnd(console, file, [&] { program.run(console, file, door); },
                  [&](const RunOutcome& outcome) { report.ended(outcome, inbox.value_or(""), file.trouble()); });
}

// Once the start is logged: the door's line opened, the inbox checked, the
// terminal opened and the program run.
int serveLogged(const CommandLine& line, const ServedProgram& program, const DoorInfo* door, SessionReport& report) {
  const bool network = isNetworkSession(line);
  const SessionLimits limits = limitsFor(line);
  std::string error;
  std::unique_ptr<Session> terminal;
  if (door != nullptr) {
    if (!door->ansi) {
      tellPlainly(doorLine(*door).out, kNeedsAnsiLine);
      report.endedWithoutAnsi();
      return 0;
    }
    if (!(terminal = openDoorSession(*door, limits, error))) return notOpened(report, 1, error);
  }
  const auto inbox = inboxDirectory(line, network);
  // A form filled in for an inbox that takes nothing would be lost: the
  // applicant hears so before any screen, the operator why.
  if (network && inbox) {
    if (const std::string trouble = inboxTrouble(*inbox, program.largestFile); !trouble.empty()) {
      if (line.web) {
        program.web.tellPlainly(STDOUT_FILENO, kInboxClosedLine);
      } else {
        tellPlainly(terminal ? terminal->descriptors().out : STDOUT_FILENO, kInboxClosedLine);
      }
      report.refused(*inbox, trouble);
      return kInboxClosedExitStatus;
    }
  }
  if (!terminal) {
    if (line.telnet) {
      terminal = openTelnetSession(error, limits);
    } else {
      terminal = line.web ? program.web.open(error, limits) : openProcessTerminal(error, limits);
    }
  }
  if (!terminal) return notOpened(report, 1, error);
  return runOn(*terminal, inbox, program, door, line, report);
}

// The web page's upgrade answered before the start line, which names the
// browser as only the request tells it; the status where the session ends
// here.
std::optional<int> passWebDoor(const CommandLine& line, const ServedProgram& program, SessionReport& report) {
  if (!program.web.open) {
    std::fprintf(stderr, "zank-app: this program was built without the web page's session\n");
    return 1;
  }
  const WebDoorAnswer answer = program.web.answer(line.webOrigins, report.peer());
  report.peer(answer.peer);
  if (!answer.accepted) {
    report.turnedAway(answer.reason, answer.why);
    return 1;
  }
  if (answer.fromFront) report.via("web");
  return std::nullopt;
}

}  // namespace

int serve(const CommandLine& line, const ServedProgram& program) {
  std::string error;
  const auto log = openLog(line, error);
  if (!log) {
    std::fprintf(stderr, "zank-app: %s\n", error.c_str());
    return kUsageExitStatus;
  }
  std::optional<DoorInfo> door;  // a door's drop file: the caller's names, the board and the node
  if (line.door32 && !(door = readDoorDropFile(*line.door32, error))) {
    std::fprintf(stderr, "zank-app: %s\n", error.c_str());
    return kUsageExitStatus;
  }
  SessionReport report(*log, howServed(line), sessionPeer(door ? doorLine(*door).in : STDIN_FILENO));
  if (door) report.door(door->board, door->node);
  // The balancer's header, or the page's upgrade, names the applicant for
  // the start line.
  if (line.telnet && line.proxyProtocol) {
    if (const auto status = passProxyDoor(STDIN_FILENO, line, report)) return *status;
  }
  if (line.web) {
    if (const auto status = passWebDoor(line, program, report)) return *status;
  }
  report.started();
  return serveLogged(line, program, door ? &*door : nullptr, report);
}
