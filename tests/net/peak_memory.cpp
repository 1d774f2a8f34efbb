// Runs a program and, once it has ended, writes its peak resident set in KB
// to a file: the kernel's high-water mark of the program's memory (what
// /proc shows as VmHWM while it runs), known even when it ends too soon to
// be looked at.
//   zank_peak_memory FILE PROGRAM [ARGUMENTS...]
// The exit status is the program's, or 128 + the signal that ended it.
// Built without the sanitizers: what it touches before the program starts
// counts in the figure, so it must be small.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zank_peak_memory FILE PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 127;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  // Written aside, then renamed: a reader never sees half a number.
  const std::string file = argv[1];
  const std::string partial = file + ".partial";
  if (FILE* out = std::fopen(partial.c_str(), "w")) {
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    std::fclose(out);
    std::rename(partial.c_str(), file.c_str());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
