#pragma once
// What another process of the test's own is doing, from /proc.

#include <sys/syscall.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

// Whether the process sleeps in poll without a timeout (x86-64 and others
// with poll; ppoll with no timespec elsewhere).
inline bool asleepInPollForever(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string a0, a1, a2, a3;
  if (!(file >> number >> a0 >> a1 >> a2 >> a3)) return false;
#ifdef SYS_poll
  // The timeout is an int: -1 shows as 0xffffffff.
  if (number == SYS_poll) return static_cast<int>(std::strtoull(a2.c_str(), nullptr, 16)) == -1;
#endif
  return number == SYS_ppoll && std::strtoull(a2.c_str(), nullptr, 16) == 0;
}

// Whether this test may look at what another process of its own is doing.
inline bool canSeeSyscalls(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  return static_cast<bool>(file >> first);
}

// Whether the process sleeps in write(): the terminal does not read.
inline bool blockedInWrite(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return static_cast<bool>(file >> number) && number == SYS_write;
}

// Whether no signal waits for the process to take it.
inline bool noSignalPending(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool pending = false;
  while (std::getline(status, line)) {
    if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
      pending = pending || line.find_first_not_of("0\t ", 7) != std::string::npos;
    }
  }
  return !pending;
}
