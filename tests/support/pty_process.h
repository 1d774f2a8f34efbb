#pragma once
// A program run in a pseudo-terminal, its output read into a VtScreen and
// counted (and kept as bytes where asked). The program is either one started
// by its path or a function run in a forked child. Waiting is always bounded.

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/vt_screen.h"

// The two ends of a pseudo-terminal, closed at the end. The near end is not
// the opener's controlling terminal.
class PtyPair {
 public:
  PtyPair(int rows = kRows, int cols = kCols);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool opened() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slavePath() const { return slavePath_; }
  void closeMaster();
  void closeSlave();
  // The kernel tells the terminal's foreground job.
  void resize(int rows, int cols);

 private:
  int master_ = -1, slave_ = -1;
  std::string slavePath_;
};

// How a program is run in a pseudo-terminal.
struct PtyOptions {
  int rows = kRows, cols = kCols;
  // The terminal as standard input and output only, standard error left
  // where it was (a test's own log).
  bool keepStderr = false;
  // The terminal held open here too, so that its settings can be read
  // after the program has ended.
  bool holdTerminal = false;
  // All output kept as bytes beside the screen.
  bool keepOutput = false;
};

class PtyProcess {
 public:
  using Clock = std::chrono::steady_clock;
  using Options = PtyOptions;

  // Starts `argv` in `directory` with exactly `environment`.
  PtyProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& directory, Options options = {});
  // Runs `child` in a new session on the terminal; what it returns is the
  // exit status.
  PtyProcess(const std::function<int()>& child, Options options);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Whether the terminal opened and the child began.
  bool launched() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }
  const VtScreen& screen() const { return screen_; }
  const std::string& output() const { return output_; }
  std::size_t bytesRead() const { return bytesRead_; }
  // For a poll beside other descriptors; -1 after the hang-up.
  int master() const { return pty_.master(); }
  // The terminal's settings the program found, and those now (with
  // `holdTerminal`).
  const termios& initialSettings() const { return initial_; }
  termios settings() const;
  // The open terminal's file status flags now (with `holdTerminal`): the
  // program shares them with every holder.
  int fileFlags() const;

  // False when not all of it could be written.
  bool send(std::string_view bytes);
  void resize(int rows, int cols) { pty_.resize(rows, cols); }
  // Closes this end: the program's terminal hangs up.
  void hangUp() { pty_.closeMaster(); }
  // Takes in what has arrived, without waiting.
  void readAvailable();
  // Reads into the screen until `done` holds (checked after every read) or
  // `patience` runs out; false then.
  bool readUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = std::chrono::seconds(10));
  // Reads for `span`, whatever comes.
  void readFor(std::chrono::milliseconds span);
  // Waits for the program to end (reading what it still writes); its exit
  // status (128 + the signal's number where a signal ended it) and resource
  // use. -1 when it does not end in time.
  int wait(rusage* usage = nullptr, std::chrono::milliseconds patience = std::chrono::seconds(10));
  // Whether a signal ended it, once `wait` has seen it end.
  bool signalled() const { return signalled_; }
  // SIGTERM, then the wait.
  void stop();

 private:
  template <typename Child>
  void start(const Child& child);
  enum class Read { Data, Nothing, Closed };
  // One read of what has arrived, waiting at most `timeoutMs` for it.
  Read readOnce(int timeoutMs);

  Options options_;
  PtyPair pty_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool signalled_ = false;
  Clock::time_point started_;
  termios initial_{};
  VtScreen screen_;
  std::string output_;
  std::size_t bytesRead_ = 0;
};

// /proc figures of a running process.
struct ProcessFigures {
  long cpuTicks = 0;    // user and system time, in clock ticks
  long residentKb = 0;  // VmRSS
  long peakKb = 0;      // VmHWM
};
ProcessFigures processFigures(pid_t pid);
// The whole of a file read with plain system calls, empty when it cannot be
// read: a /proc file of a process that ends meanwhile fails its read, which
// a stream turns into an exception.
std::string readWholeFile(const std::string& path);
