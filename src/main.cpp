// The program on the terminal it was started in, or, with its options, one
// applicant's session on a connection handed over by a network service, and
// the group's reader of what arrived.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/answers.h"
#include "common/role_table.h"
#include "console/console.h"
#include "console/output_file.h"
#include "console/run.h"
#include "navigation/program_flow.h"
#include "service/application_notice.h"
#include "reader/inbox_reader.h"
#include "reader/reader_text.h"
#include "service/command_line.h"
#include "service/door32.h"
#include "service/inbox_check.h"
#include "service/inbox_name.h"
#include "service/session_log.h"
#include "service/session_report.h"
#include "service/sessions.h"
#include "session/line_writer.h"

namespace {

// Written whole to standard output; a failed write says so on standard error.
bool printed(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return true;
  std::fprintf(stderr, "zank-app: standard output: %s\n", std::strerror(errno));
  return false;
}

// The role of an application file, by its name, as the log and the
// operator's command name it.
std::string roleOfFile(const std::string& path) {
  for (const RoleInfo& info : roleTable) {
    if (path.ends_with(info.fileName)) return std::string(roleName(info.role));
  }
  return "-";
}

std::string absolutePath(const std::string& path) {
  std::error_code ignored;
  const auto absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute.lexically_normal().string();
}

std::string howServed(const CommandLine& line, const char* ssh) {
  if (line.telnet) return "telnet";
  if (line.door32) return "door";
  return ssh != nullptr && *ssh != '\0' ? "ssh" : "local";
}

int serve(const CommandLine& line) {
  const char* ssh = std::getenv("SSH_CONNECTION");
  const bool network = isNetworkSession(line, ssh);
  std::string error;
  // Under SSH, standard error goes down the applicant's channel too.
  const bool applicantsStderr = (ssh != nullptr && *ssh != '\0') || stderrIsTheApplicants();
  auto log = SessionLog::open(SessionLog::choose(line, network, applicantsStderr), line.log.value_or(""), error);
  if (!log) {
    std::fprintf(stderr, "zank-app: %s\n", error.c_str());
    return kUsageExitStatus;
  }
  const SessionLimits limits = limitsFor(line, ssh);
  std::unique_ptr<Session> terminal;
  std::optional<DoorInfo> door;  // a door's drop file: the caller's names, the board and the node
  Answers prefill;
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
    prefill[AnswerField::Handle] = doorText(door->alias);
    prefill[AnswerField::RealName] = doorText(door->realName);
  }
  SessionReport report(*log, howServed(line, ssh), sessionPeer(callerFd));
  if (door) report.door(door->board, door->node);
  const auto inbox = inboxDirectory(line);
  // A form filled in for an inbox that takes nothing would be lost: the
  // applicant hears so before any screen, the operator why.
  if (network && inbox) {
    if (const std::string trouble = inboxTrouble(*inbox); !trouble.empty()) {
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
  OutputFile file = inbox ? OutputFile(*inbox, stampedInboxNames()) : OutputFile();
  file.onPlaced([&](const std::string& path) {
    const std::string full = absolutePath(path);
    const std::string role = roleOfFile(full);
    report.placed(full, role);
    if (line.onApplication) announceApplication(*line.onApplication, {full, role, report.peerText()}, log.get());
  });
  return runToEnd(console, file, [&] { ProgramFlow::run(console, file, prefill); },
                  [&](const RunOutcome& outcome) { report.ended(outcome, inbox.value_or(""), file.trouble()); });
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
      return listInbox(*line.listed, line.json, readerEncoding(stdout), stdout, stderr);
    case CommandLine::Action::Show:
      return showApplication(line.shown, readerEncoding(stdout), stdout, stderr);
    case CommandLine::Action::Run:
      break;
  }
  try {
    return serve(line);
  } catch (const std::exception& fault) {
    // A fault of the program itself, after runToEnd has cleaned up: the
    // shell is told why.
    std::fprintf(stderr, "\nzank-app: %s\n", fault.what());
    return kFailureExitStatus;
  }
}
