// The floor for a telnet session's end: the least a program on the
// connection can do for the same exchange. It replays the server's side of
// one recorded session (the negotiation, the title's bytes), each piece once
// the client has sent as much as it had when that piece came, then reads
// until the client closes, and exits. No terminal settings: the connection
// is a socket.
//   telnet_floor REPLAY   (the connection on standard input and output)
// REPLAY holds the pieces, each a line "SENT-BEFORE LENGTH" and its bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

char replay[1 << 20];

bool writeAll(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  size_t size = 0;
  for (ssize_t n; size < sizeof replay && (n = read(fd, replay + size, sizeof replay - size)) > 0;) {
    size += static_cast<size_t>(n);
  }
  close(fd);
  char buffer[4096];
  size_t heard = 0;
  const char* at = replay;
  const char* const end = replay + size;
  while (at < end) {
    char* next = nullptr;
    const size_t wanted = strtoul(at, &next, 10);
    const size_t length = strtoul(next, &next, 10);
    if (*next != '\n' || length > static_cast<size_t>(end - next - 1)) return 2;
    at = next + 1;
    while (heard < wanted) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return 0;
      heard += static_cast<size_t>(n);
    }
    if (!writeAll(at, length)) return 0;
    at += length;
  }
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
