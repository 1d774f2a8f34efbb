// The program on the terminal it was started in, or, with its options, one
// applicant's session on a connection handed over by a network service, and
// the group's reader of what arrived: the command line chooses which.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "appfile/application_reader.h"
#include "appfile/inbox_name.h"
#include "common/answers.h"
#include "console/run.h"
#include "navigation/program_flow.h"
#include "reader/inbox_reader.h"
#include "reader/reader_text.h"
#include "service/command_line.h"
#include "service/config_file.h"
#include "service/serve.h"
#include "session/signal_watch.h"
#if ZANK_WEB_SESSIONS
#include "service/web_session.h"
#endif

namespace {

// Written whole to standard output; a failed write says so on standard error.
bool printed(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return true;
  std::fprintf(stderr, "zank-app: standard output: %s\n", std::strerror(errno));
  return false;
}

// A door's caller is known by name: their form starts with it.
void runProgram(Console& console, OutputFile& file, const DoorInfo* door) {
  Answers prefill;
  if (door != nullptr) {
    prefill[AnswerField::Handle] = doorText(door->alias);
    prefill[AnswerField::RealName] = doorText(door->realName);
  }
  ProgramFlow::run(console, file, prefill);
}

#if !ZANK_WEB_SESSIONS
// Linked whole, without libwslay: the web page's session is the program
// built beside it with the library, in the same folder (a build) or where
// it is installed.
// Apart from main, so that its path's room is not on the stack of every run.
[[gnu::noinline]] int handOverTheWebSession(char** argv) {
  std::string beside;
  char self[PATH_MAX] = {};
  if (const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1); n > 0) {
    beside = std::string(self, static_cast<std::size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "zank-app-web";
  }
  for (const std::string& program : {beside, std::string(ZANK_WEB_PROGRAM)}) {
    if (!program.empty() && access(program.c_str(), X_OK) == 0) execv(program.c_str(), argv);
  }
  std::fprintf(stderr, "zank-app: --web needs %s: %s\n", ZANK_WEB_PROGRAM, std::strerror(errno));
  return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = configuredCommandLine(std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                                 std::getenv("ZANK_APP_INBOX"), defaultConfigFile());
  switch (line.action) {
    case CommandLine::Action::Help:
      return printed(helpText()) ? 0 : 1;
    case CommandLine::Action::Version:
      return printed(versionText()) ? 0 : 1;
    case CommandLine::Action::Refuse:
      std::fprintf(stderr, "zank-app: %s\n", line.refusal.c_str());
      return kUsageExitStatus;
    case CommandLine::Action::List:
      return listInbox(line.listed, line.json, readerEncoding(stdout), stdout, stderr);
    case CommandLine::Action::Show:
      return showApplication(line.shown, readerEncoding(stdout), stdout, stderr);
    case CommandLine::Action::Run:
      break;
  }
#if ZANK_WEB_SESSIONS
  const WebSessions web = webSessions();
#else
  if (line.web) return handOverTheWebSession(argv);
  const WebSessions web;
#endif
  SignalWatch::endsWithProcess();  // main returns what serve does
  try {
    return serve(line, {runProgram, stampedInboxNames(), roleWordOfPlacedFile, maxApplicationSize(), web});
  } catch (const std::exception& fault) {
    // A fault of the program itself, after runToEnd has cleaned up: the
    // shell is told why.
    std::fprintf(stderr, "\nzank-app: %s\n", fault.what());
    return kFailureExitStatus;
  }
}
