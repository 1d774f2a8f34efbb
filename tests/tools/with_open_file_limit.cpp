// Runs a program as a shell's `ulimit -n N` would, from a clean start: every
// descriptor but standard input, output and error closed, the limit on open
// files (soft and hard) set to N, then the program in its place.
//
//   with_open_file_limit N PROGRAM [ARGUMENT...]

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: with_open_file_limit N PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const long limit = std::strtol(argv[1], nullptr, 10);
  if (close_range(3, ~0U, 0) != 0) {
    for (long fd = 3, highest = sysconf(_SC_OPEN_MAX); fd < highest; ++fd) close(static_cast<int>(fd));
  }
  const rlimit open{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  if (setrlimit(RLIMIT_NOFILE, &open) != 0) {
    std::perror("with_open_file_limit: setrlimit");
    return 126;
  }
  execv(argv[2], argv + 2);
  std::perror("with_open_file_limit: exec");
  return 127;
}
