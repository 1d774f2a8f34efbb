// The floor for the terminal figures: the least a full-screen program can
// do. Raw mode, one short line shown, then every byte typed written straight
// back, a Backspace as the erase of the glyph before the cursor (as a line
// editor shows it); it ends on end of input or a hang-up, with the terminal
// restored.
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
  static const char kErase[] = "\x1b[D \x1b[D";
  char buffer[4096];
  char echo[sizeof buffer * (sizeof kErase - 1)];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    size_t length = 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\x7f') {
        echo[length++] = buffer[i];
        continue;
      }
      for (size_t j = 0; j + 1 < sizeof kErase; ++j) echo[length++] = kErase[j];
    }
    if (write(STDOUT_FILENO, echo, length) < 0) break;
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return 0;
}
