// The floor for the terminal figures: the least a full-screen program can
// do. Raw mode, one short line shown, then every byte typed written straight
// back; it ends on end of input or a hang-up, with the terminal restored.
#include <termios.h>
#include <unistd.h>

int main() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  static const char kReady[] = "\x1b[H\x1b[2Jready";
  if (write(STDOUT_FILENO, kReady, sizeof kReady - 1) < 0) return 1;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0 || write(STDOUT_FILENO, buffer, static_cast<size_t>(n)) < 0) break;
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return 0;
}
