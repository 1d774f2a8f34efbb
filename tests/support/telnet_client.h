#pragma once
// A telnet client of the tests' own: one connection to a loopback port,
// spoken through libtelnet, with what the server draws read into an 80x25
// screen. Every wait is bounded; nothing here blocks without a deadline.

#include <stddef.h>  // libtelnet.h uses size_t without it
#include <libtelnet.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/vt_screen.h"
#include "support/web_frames.h"

namespace net {

struct ClientOptions {
  std::string terminalType = "ANSI";  // the TTYPE answer
  int cols = 80, rows = 25;           // the NAWS answer
  VtScreen::Glyphs glyphs = VtScreen::Glyphs::Cp437;
  // Set: the web page's way, telnet inside WebSocket messages after this
  // upgrade request.
  std::optional<WebRequest> web;
};

// Text expected on the screen: UTF-8, on `row` (0: any row) from `col` (0:
// anywhere on the row), in foreground `fg` (-1: any colour).
struct ScreenText {
  std::string text;
  int row = 0, col = 0;
  int fg = -1;
};

class TelnetClient {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TelnetClient(ClientOptions options = {});
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  // Connects to 127.0.0.1:port, retrying until `patience` runs out.
  bool connect(int port, std::chrono::milliseconds patience = std::chrono::seconds(5));
  // The same to an IPv4 `host`: a test network's.
  bool connect(const std::string& host, int port, std::chrono::milliseconds patience = std::chrono::seconds(5));
  // Takes over `fd`, one end of a connection already made.
  bool adopt(int fd);

  // Keys as data: libtelnet doubles IAC.
  void sendKeys(std::string_view bytes);
  // Text (UTF-8) typed in the terminal's own encoding.
  void typeText(std::string_view utf8);
  // Bytes as they stand, past libtelnet: for garbage the peer must survive.
  void sendRaw(std::string_view bytes);
  // Closes the connection at once, whatever is under way. What the peer
  // sent and this side never read makes the close a reset, which may cost
  // the peer bytes it has not read yet.
  void drop();
  // Closes after everything sent has reached the peer: the sending side is
  // shut, what the peer still sends is read until it closes too (or
  // `patience` runs out), so the close is never a reset.
  void finish(std::chrono::milliseconds patience = std::chrono::seconds(10));

  // Reads until `text` shows or `patience` runs out (or the peer closes).
  bool waitFor(const ScreenText& text, std::chrono::milliseconds patience = std::chrono::seconds(20));
  // Reads until the peer closes; false when it is still open after `patience`.
  bool waitClosed(std::chrono::milliseconds patience = std::chrono::seconds(20));
  bool shows(const ScreenText& text) const;

  const VtScreen& screen() const { return screen_; }
  bool closed() const { return closed_; }
  // Options the peer agreed to (WILL/DO received and accepted).
  bool peerWill(std::uint8_t option) const { return peerWill_.count(option) != 0; }
  bool peerDo(std::uint8_t option) const { return peerDo_.count(option) != 0; }
  std::size_t bytesReceived() const { return bytesReceived_; }
  // Over the web: the answer's head to the upgrade (empty until it came),
  // and the server's close code (0 until a close came).
  const std::string& webAnswer() const { return webAnswer_; }
  int webCloseCode() const { return webCloseCode_; }
  // Over the web: one frame as it stands, past libtelnet.
  void sendFrame(std::uint8_t opcode, std::string_view payload) { sendRaw(clientFrame(opcode, payload)); }
  // The screen as text, for a failure message.
  std::string dump() const;

 private:
  static void onEvent(telnet_t*, telnet_event_t* event, void* self);
  void handle(const telnet_event_t& event);
  void sendWindowSize();
  void writeAll(const char* bytes, std::size_t size);
  // One read of what has arrived, waiting until `deadline` at most.
  void readOnce(Clock::time_point deadline);
  // Over the web: the request sent and the answer's head read.
  bool openWeb();
  void takeWire(std::string_view wire);

  ClientOptions options_;
  VtScreen screen_;
  telnet_t* telnet_ = nullptr;
  int fd_ = -1;
  bool closed_ = false;
  std::set<std::uint8_t> peerWill_, peerDo_;
  std::size_t bytesReceived_ = 0;
  std::string webAnswer_;
  std::string webInbound_;  // the start of a frame still coming
  int webCloseCode_ = 0;
};

}  // namespace net
