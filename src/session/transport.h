#pragma once
// What lies under the display and the key decoder: a terminal device with
// its line settings, or a network connection with its protocol. A transport
// is a codec and the line's settings; it reads and writes nothing itself:
// the session's one loop (Session) owns the descriptors and hands it
// what was read, and writes what it gives back.

#include <chrono>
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
  bool ended = false;     // the protocol's own end (a close): nothing more comes
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Whether the keyboard and display are this process's now: on a terminal
  // device, whether its process group is in the foreground.
  virtual bool inForeground() const { return true; }
  // Raw input and output from here on; false when the line has gone.
  virtual bool takeOver() { return true; }
  // The line as it was found; what was typed and not read is discarded, so
  // it never reaches the next reader.
  virtual void handBack() {}
  // The window's size, when it is known.
  virtual std::optional<WindowSize> size() const = 0;
  // Stop keys and stop signals suspend the program (job control).
  virtual bool jobControl() const { return false; }

  // The protocol's own start: how long the session waits for it to settle
  // before its first frame, whether it has, and the terminal type the peer
  // told (empty when none).
  virtual std::chrono::milliseconds startPatience() const { return std::chrono::milliseconds(0); }
  virtual bool settled() const { return true; }
  virtual std::string terminalType() const { return {}; }

  // Bytes as read from the line.
  virtual TransportInput received(std::string_view wire) = 0;
  // `bytes` to show, in the line's own form, appended to `wire`.
  virtual void encode(std::string_view bytes, std::string& wire) = 0;
  // What the protocol itself has to send (its requests and answers), taken
  // out, to be written as is.
  virtual std::string takeReplies() { return {}; }
  // What the protocol sends last, once the session is over and the display
  // handed back (a WebSocket's close), to be written as is.
  virtual std::string takeFarewell() { return {}; }
};
