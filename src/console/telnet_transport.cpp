#include "console/telnet_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// What the server offers and what it asks of the client; anything else is
// refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},    {-1, 0, 0},
};

constexpr std::size_t kMaxTerminalType = 40;

}  // namespace

std::string sanitizedTerminalType(std::string_view told) {
  if (told.empty() || told.size() > kMaxTerminalType) return {};
  std::string name;
  for (const char c : told) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '.' && c != '+' && c != '-' && c != '_') return {};
    name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name;
}

TelnetTransport::TelnetTransport(int inFd, int outFd)
    : in_(inFd), out_(outFd), telnet_(telnet_init(kOptions, onEvent, 0, this)) {
  if (telnet_ == nullptr) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
}

TelnetTransport::~TelnetTransport() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetTransport::onEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetTransport*>(self)->handle(*event);
}

void TelnetTransport::handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      takeData(std::string_view(event.data.buffer, event.data.size));
      break;
    case TELNET_EV_SEND:
      (encoding_ != nullptr ? *encoding_ : replies_).append(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_IAC:
      if (event.iac.cmd == TELNET_IP || event.iac.cmd == TELNET_BREAK) into_->breakKey = true;
      break;
    case TELNET_EV_WILL:
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
      break;
    case TELNET_EV_WONT:
      // A client that takes back what it agreed to. One that refuses at
      // once raises no event: its session begins when the wait is over.
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) typeAnswered_ = true;
      if (event.neg.telopt == TELNET_TELOPT_NAWS) sizeAnswered_ = true;
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_IS) takeTerminalType(event.ttype.name);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event.sub.telopt == TELNET_TELOPT_NAWS) takeWindowSize(std::string_view(event.sub.buffer, event.sub.size));
      break;
    default:
      break;
  }
}

void TelnetTransport::takeData(std::string_view data) {
  // CR, CR NUL and CR LF are all one Enter, whatever read each byte came in.
  for (const char byte : data) {
    const bool follower = afterCr_ && (byte == '\0' || byte == '\n');
    afterCr_ = byte == '\r';
    if (!follower) into_->keys += byte;
  }
}

void TelnetTransport::takeTerminalType(const char* name) {
  // The first answer decides; a client cycling through its names cannot
  // change the display mid-session.
  if (typeAnswered_) return;
  typeAnswered_ = true;
  terminalType_ = sanitizedTerminalType(name);
}

void TelnetTransport::takeWindowSize(std::string_view data) {
  if (data.size() != 4) return;
  const auto word = [&](std::size_t at) {
    return static_cast<unsigned char>(data[at]) << 8 | static_cast<unsigned char>(data[at + 1]);
  };
  sizeAnswered_ = true;
  const WindowSize size{word(2), word(0)};
  // 0 means the client does not know.
  if (size.rows == 0 || size.cols == 0 || size_ == size) return;
  size_ = size;
  into_->resized = true;
}

void TelnetTransport::feed(std::string_view wire, TransportInput& into) {
  std::string passed;
  filter_.filter(wire, passed);
  into_ = &into;
  telnet_recv(telnet_, passed.data(), passed.size());
  into_ = nullptr;
}

void TelnetTransport::received(std::string_view wire, TransportInput& into) {
  if (wire.empty() || telnet_ == nullptr) return;
  feed(wire, into);
}

std::string TelnetTransport::encode(std::string_view bytes) {
  std::string wire;
  if (telnet_ == nullptr) return wire;
  encoding_ = &wire;
  telnet_send(telnet_, bytes.data(), bytes.size());
  encoding_ = nullptr;
  return wire;
}

std::string TelnetTransport::takeReplies() {
  std::string replies;
  replies.swap(replies_);
  return replies;
}

bool TelnetTransport::settled() const { return typeAnswered_ && sizeAnswered_; }

bool TelnetTransport::sendAll(const std::string& bytes, std::chrono::steady_clock::time_point until) {
  // The output is not yet non-blocking: a client that does not read must
  // not hold the start past its wait, so every write here is bounded by it.
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A connection closed before the signals are watched is gone, not a
    // broken pipe that ends the process.
    const ssize_t n = ::send(out_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{out_, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool TelnetTransport::negotiate(std::chrono::milliseconds patience, std::size_t readLimit) {
  using Steady = std::chrono::steady_clock;
  const auto until = Steady::now() + patience;
  // Bounded in bytes as well as in time: what is typed past the limit stays
  // in the connection, for the session's own bounded queue to take.
  for (std::size_t taken = 0;;) {
    if (!sendAll(takeReplies(), until)) return false;
    if (settled() || taken >= readLimit) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Steady::now()).count();
    if (left <= 0) return true;
    pollfd p{in_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(in_, buffer, std::min(sizeof buffer, readLimit - taken));
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      feed(std::string_view(buffer, static_cast<std::size_t>(n)), early_);
    }
  }
}
