#pragma once
// What lies under the display and the key decoder: a terminal device with
// its line settings, or a network connection with its protocol. The loop
// above it (UnixTerminal) is the same for both.

#include <optional>
#include <string>
#include <string_view>

struct WindowSize {
  int rows = 0;
  int cols = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// What one read of the connection brought, after its own protocol.
struct TransportInput {
  std::string keys;       // bytes for the key decoder
  bool breakKey = false;  // a break delivered out of band
  bool resized = false;   // the window size changed; size() has the new one
  bool empty() const { return keys.empty() && !breakKey && !resized; }
};

class Transport {
 public:
  virtual ~Transport() = default;

  virtual int inFd() const = 0;
  virtual int outFd() const = 0;

  // Whether the keyboard and display are this process's now: on a terminal
  // device, whether its process group is in the foreground.
  virtual bool inForeground() const = 0;
  // Raw input and output from here on; false when the line has gone.
  virtual bool takeOver() = 0;
  // The line as it was found; what was typed and not read is discarded, so
  // it never reaches the next reader.
  virtual void handBack() = 0;
  // The window's size, when it is known.
  virtual std::optional<WindowSize> size() const = 0;
  // Stop keys and stop signals suspend the program (job control).
  virtual bool jobControl() const = 0;

  // What came before the session began (a protocol's start), once.
  virtual TransportInput takeEarly() { return {}; }
  // Bytes as read from inFd().
  virtual void received(std::string_view wire, TransportInput& into) = 0;
  // The bytes to write to outFd() to show `bytes`.
  virtual std::string encode(std::string_view bytes) = 0;
  // What the protocol answers to what was received, to be written as is.
  virtual std::string takeReplies() { return {}; }
};
