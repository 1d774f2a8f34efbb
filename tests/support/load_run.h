#pragma once
// Many applicants at once: the program served by socat on a loopback port,
// one telnet client process of ours per session, the program's processes
// watched in /proc while they run, and the inbox checked afterwards.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/application_script.h"

namespace net {

// Whether `name` is a command on the PATH.
bool commandAvailable(const std::string& name);
// Starts `argv` with no input, its errors into the file `errors`; in a
// process group of its own when `ownGroup`. Its id, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::string& errors, bool ownGroup);
// Whether something listens on 127.0.0.1:port.
bool listensOn(int port);
// A port on 127.0.0.1 that nothing listens on just now.
int freeLoopbackPort();

// A server on a loopback port: `argvFor(port)` is the command that listens
// on 127.0.0.1:port (it may write what that command needs first). Another
// process may take a free port before the server binds it, so a few ports
// are tried. The server runs in a process group of its own and is ended
// with everything it started; its errors go to the file `errors`.
class LoopbackServer {
 public:
  using Command = std::function<std::vector<std::string>(int port)>;
  explicit LoopbackServer(const Command& argvFor, const std::string& errors = "/dev/null");
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool listening() const { return port_ != 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Whether the server ends by itself within `patience`; its exit status
  // (-1 for a signal) into `status`.
  bool waitEnded(std::chrono::milliseconds patience, int* status = nullptr);

 private:
  void stop();
  // After the server was reaped: ends what it left behind.
  void forgetEnded();
  pid_t pid_ = -1;
  int port_ = 0;
};

// socat TCP-LISTEN on 127.0.0.1, forking `command` (words split at spaces)
// for each connection.
class SocatServer {
 public:
  explicit SocatServer(const std::string& command);

  bool listening() const { return server_.listening(); }
  int port() const { return server_.port(); }
  // CPU seconds of the sessions socat has reaped so far (its children's
  // user and system time, which take in the programs they ran).
  double reapedCpuSeconds() const;

 private:
  LoopbackServer server_;
};

// The running processes of `program`, by their executable.
std::vector<pid_t> processesOf(const std::string& program);

// What the load test gives each session to do.
SessionMode loadModeFor(int session);

struct SessionOutcome {
  int session = 0;
  SessionMode mode = SessionMode::Full;
  int exitStatus = -1;  // -1: killed when the run's patience ran out
  double seconds = 0;
  std::string log;  // what the client said on failing
};

struct LoadFigures {
  double wallSeconds = 0;
  int mostAtOnce = 0;          // program processes seen at one time
  int processesSeen = 0;
  long peakKbLargest = 0;      // the largest peak resident set of one process
  long peakKbSumAtOnce = 0;    // the largest sum of resident sets at one time
  double cpuSecondsTotal = 0;  // of every program process, as last seen
};

struct LoadResult {
  std::vector<SessionOutcome> sessions;
  LoadFigures figures;
};

// Runs `count` client processes at once against `port`, watching the
// processes whose executable is `program`; each client is given
// `clientArgs` besides its session.
LoadResult runLoad(const std::string& client, int port, int count, const std::string& program,
                   std::chrono::seconds patience, const std::vector<std::string>& clientArgs = {});

// What is wrong with `inbox` after `sessions`: exactly one file per finished
// application, named as the inbox names them and byte-exact to its answers,
// and nothing else. One line per fault.
std::vector<std::string> inboxProblems(const std::string& inbox, const std::vector<SessionOutcome>& sessions);

}  // namespace net
