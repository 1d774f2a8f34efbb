/*
 * Drives one client-side telnet connection over a blocking TCP socket and keeps a model of the
 * screen the server draws. Bytes read by readOnce go through takeWire into libtelnet, which calls
 * back through onEvent: data feeds the screen, and whatever libtelnet wants sent returns through
 * writeAll, wrapped in WebSocket frames when the web option is set. There is no reading thread, so
 * the screen and the negotiated options change only while a caller waits. The closed_ flag is set
 * by end of file, socket errors, a WebSocket close or drop, and it stops further reading.
 */
#include "support/telnet_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "console/cp437.h"

namespace net {

namespace {

// What the client agrees to: the server echoes and suppresses go-ahead,
// both sides speak BINARY, and the client tells its type and size.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
};

}  // namespace

// The options must be moved first, since the screen's glyph mode is read from options_; the member
// order in the class ensures it. libtelnet keeps `this` for its callbacks, so the object must stay
// at one address.
TelnetClient::TelnetClient(ClientOptions options)
    : options_(std::move(options)), screen_(options_.glyphs), telnet_(telnet_init(kOptions, onEvent, 0, this)) {}

TelnetClient::~TelnetClient() {
  if (telnet_ != nullptr) telnet_free(telnet_);
  if (fd_ >= 0) close(fd_);
}

bool TelnetClient::connect(int port, std::chrono::milliseconds patience) { return connect("127.0.0.1", port, patience); }

// An `host` that is not a dotted IPv4 address fails at once, without a retry. With no patience
// left, not even one attempt is made.
bool TelnetClient::connect(const std::string& host, int port, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
  for (int attempt = 0; attempt < 1000 && Clock::now() < deadline; ++attempt) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // Only the TCP connect is retried: an upgrade the server refuses ends the call with false.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return openWeb();
    close(fd_);
    fd_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool TelnetClient::adopt(int fd) {
  fd_ = fd;
  return openWeb();
}

bool TelnetClient::openWeb() {
  if (!options_.web) return true;
  sendRaw(upgradeRequest(*options_.web));
  // The answer's head alone, a byte at a time: what follows it is frames.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Reading one byte at a time leaves the first frame in the socket for readOnce, which a larger
  // read could swallow. The size and time limits end the loop when the blank line never comes.
  while (!webAnswer_.ends_with("\r\n\r\n") && webAnswer_.size() < 8192 && Clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char byte = 0;
    if (::recv(fd_, &byte, 1, 0) != 1) {
      closed_ = true;
      break;
    }
    webAnswer_ += byte;
  }
  return webAnswer_.starts_with("HTTP/1.1 101 ");
}

// A frame may be split over several reads, so bytes gather in webInbound_ until takeFrames can
// take it whole.
void TelnetClient::takeWire(std::string_view wire) {
  if (!options_.web) {
    telnet_recv(telnet_, wire.data(), wire.size());
    return;
  }
  webInbound_.append(wire);
  for (const ServerFrame& frame : takeFrames(webInbound_)) {
    if (frame.opcode == kBinaryFrame || frame.opcode == kTextFrame) {
      telnet_recv(telnet_, frame.payload.data(), frame.payload.size());
    } else if (frame.opcode == kCloseFrame) {
      webCloseCode_ = closeCode(frame);
      closed_ = true;
    } else if (frame.opcode == kPingFrame) {
      sendFrame(kPongFrame, frame.payload);
    }
  }
}

void TelnetClient::onEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetClient*>(self)->handle(*event);
}

void TelnetClient::handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      screen_.feed(std::string_view(event.data.buffer, event.data.size));
      break;
    case TELNET_EV_SEND:
      if (options_.web) {
        sendFrame(kBinaryFrame, std::string_view(event.data.buffer, event.data.size));
      } else {
        writeAll(event.data.buffer, event.data.size);
      }
      break;
    case TELNET_EV_WILL:
      peerWill_.insert(event.neg.telopt);
      break;
    case TELNET_EV_WONT:
      peerWill_.erase(event.neg.telopt);
      break;
    case TELNET_EV_DO:
      peerDo_.insert(event.neg.telopt);
      // The size may go out only once the server has asked for it with DO.
      if (event.neg.telopt == TELNET_TELOPT_NAWS) sendWindowSize();
      break;
    case TELNET_EV_DONT:
      peerDo_.erase(event.neg.telopt);
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet_, options_.terminalType.c_str());
      break;
    default:
      break;
  }
}

void TelnetClient::sendWindowSize() {
  // NAWS wants 16 bits, high byte first: 300 becomes 1 and 44. The clamp keeps a size out of range
  // from wrapping.
  const auto word = [](int value) {
    const auto v = static_cast<std::uint16_t>(std::clamp(value, 0, 65535));
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
  };
  const std::string size = word(options_.cols) + word(options_.rows);
  telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size.data(), size.size());
}

void TelnetClient::writeAll(const char* bytes, std::size_t size) {
  while (size > 0 && fd_ >= 0) {
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the test.
    // A send may take only part, hence the loop.
    const ssize_t n = ::send(fd_, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed_ = true;
      return;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void TelnetClient::sendKeys(std::string_view bytes) { telnet_send(telnet_, bytes.data(), bytes.size()); }

void TelnetClient::typeText(std::string_view utf8) {
  sendKeys(options_.glyphs == VtScreen::Glyphs::Cp437 ? cp437::fromUtf8(utf8) : std::string(utf8));
}

void TelnetClient::sendRaw(std::string_view bytes) { writeAll(bytes.data(), bytes.size()); }

void TelnetClient::drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  closed_ = true;
}

void TelnetClient::finish(std::chrono::milliseconds patience) {
  if (fd_ < 0) return;
  shutdown(fd_, SHUT_WR);
  waitClosed(patience);
  drop();
}

void TelnetClient::readOnce(Clock::time_point deadline) {
  if (fd_ < 0 || closed_) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  pollfd p{fd_, POLLIN, 0};
  // A deadline already past gives a poll of 0 ms; unclamped, -1 would wait for ever. The 100 ms
  // limit returns control to the caller's loop.
  const int ready = poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 100)));
  if (ready <= 0) return;
  char buffer[8192];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n < 0 && errno == EINTR) return;
  if (n <= 0) {
    closed_ = true;
    return;
  }
  bytesReceived_ += static_cast<std::size_t>(n);
  takeWire(std::string_view(buffer, static_cast<std::size_t>(n)));
}

bool TelnetClient::shows(const ScreenText& text) const {
  const std::string glyphs = cp437::fromUtf8(text.text);
  const auto matchAt = [&](int row, int col) {
    // Columns count from 1: three glyphs at column 78 end at 80 and fit, at 79 they do not.
    if (col + static_cast<int>(glyphs.size()) - 1 > kCols) return false;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const Cell& cell = screen_.at(row, col + static_cast<int>(i));
      if (cell.glyph != static_cast<std::uint8_t>(glyphs[i])) return false;
      // A blank shows no foreground, so only its glyph is compared.
      if (text.fg >= 0 && glyphs[i] != ' ' && (cell.attr & 0x0F) != text.fg) return false;
    }
    return true;
  };
  for (int row = text.row > 0 ? text.row : 1; row <= (text.row > 0 ? text.row : kRows); ++row) {
    for (int col = text.col > 0 ? text.col : 1; col <= (text.col > 0 ? text.col : kCols); ++col) {
      if (matchAt(row, col)) return true;
    }
  }
  return false;
}

bool TelnetClient::waitFor(const ScreenText& text, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  // The screen is checked before the closed flag, so text that came just before the close still
  // counts. Text drawn and overwritten within one read is missed.
  while (!shows(text)) {
    if (closed_ || Clock::now() >= deadline) return false;
    readOnce(deadline);
  }
  return true;
}

bool TelnetClient::waitClosed(std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  while (!closed_ && Clock::now() < deadline) readOnce(deadline);
  return closed_;
}

std::string TelnetClient::dump() const {
  std::string text;
  for (int row = 1; row <= kRows; ++row) text += screen_.rowText(row) + "\n";
  return text;
}

}  // namespace net
