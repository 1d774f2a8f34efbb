#pragma once
// A program run in a pseudo-terminal of 80x25, its output read into a
// VtScreen and counted. Waiting is always bounded.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vt_screen.h"

class PtyProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `argv` in `directory` with exactly `environment`.
  PtyProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& directory);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }
  const VtScreen& screen() const { return screen_; }
  std::size_t bytesRead() const { return bytesRead_; }

  void send(std::string_view bytes);
  // Reads into the screen until `done` holds (checked after every read) or
  // `patience` runs out; false then.
  bool readUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = std::chrono::seconds(10));
  // Reads for `span`, whatever comes.
  void readFor(std::chrono::milliseconds span);
  // Waits for the program to end (reading what it still writes); its exit
  // status and resource use. -1 when it does not end in time.
  int wait(rusage* usage = nullptr, std::chrono::milliseconds patience = std::chrono::seconds(10));
  // SIGTERM, then the wait.
  void stop();

 private:
  enum class Read { Data, Nothing, Closed };
  // One read of what has arrived, waiting at most `timeoutMs` for it.
  Read readOnce(int timeoutMs);

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  Clock::time_point started_;
  VtScreen screen_;
  std::size_t bytesRead_ = 0;
};

// /proc figures of a running process.
struct ProcessFigures {
  long cpuTicks = 0;    // user and system time, in clock ticks
  long residentKb = 0;  // VmRSS
  long peakKb = 0;      // VmHWM
};
ProcessFigures processFigures(pid_t pid);
