/*
 * Turns raw telnet bytes into key input and display bytes into telnet output, with libtelnet
 * between them. received() filters what was read and feeds it to libtelnet, which calls back into
 * handle() before returning; the handlers collect keys, breaks and resizes in input_, which
 * received() then hands over. Bytes libtelnet wants sent gather in outgoing_ until encode() or
 * takeReplies() drains it.
 */
#include "session/telnet_transport.h"

#include <utility>

#include "terminal/terminal_table.h"

namespace {

// What the server offers and what it asks of the client; anything else is
// refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},    {-1, 0, 0},
};

}  // namespace

std::string sanitizedTerminalType(std::string_view told) {
  // An unfit name is dropped whole, not cut or patched: "XTerm-256Color" gives "xterm-256color",
  // but "vt100/x" gives an empty string.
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

// libtelnet keeps `this` for its callbacks, so the object must stay at its address. The requests
// below land in outgoing_ through onEvent().
TelnetTransport::TelnetTransport(Start start, const Clock& clock)
    : clock_(clock), telnet_(telnet_init(kOptions, onEvent, 0, this)), negotiated_(start == Start::Negotiated) {
  if (!telnet_ || negotiated_) return;
  telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_.get(), TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_.get(), TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet_negotiate(telnet_.get(), TELNET_DO, TELNET_TELOPT_NAWS);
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
      outgoing_.append(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_IAC:
      if (event.iac.cmd == TELNET_IP || event.iac.cmd == TELNET_BREAK) input_.breakKey = true;
      break;
    case TELNET_EV_WILL:
      // Agreeing to the option does not yet tell the name; this asks for it, and the answer comes
      // as TELNET_EV_TTYPE.
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_.get());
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
    // Decided before afterCr_ is updated, so only one byte is swallowed: CR LF LF yields CR and
    // one LF.
    const bool follower = afterCr_ && (byte == '\0' || byte == '\n');
    afterCr_ = byte == '\r';
    if (!follower) input_.keys += byte;
  }
}

void TelnetTransport::takeTerminalType(const char* name) {
  // The first answer decides; a client cycling through its names cannot
  // change the display mid-session.
  if (typeTold_) return;
  // Set even if the name proves unusable, since settled() waits for an answer, not for a good one.
  typeTold_ = true;
  terminalType_ = sanitizedTerminalType(name);
}

void TelnetTransport::takeWindowSize(std::string_view data) {
  if (data.size() != 4) return;
  const auto word = [&](std::size_t at) {
    // High byte first; without the casts a byte above 127 could turn negative. Bytes 0, 80, 0, 24
    // give 80 columns and 24 rows.
    return static_cast<unsigned char>(data[at]) << 8 | static_cast<unsigned char>(data[at + 1]);
  };
  // A size of 0 still counts as an answer for settled(), though size_ keeps its earlier value.
  sizeTold_ = true;
  const WindowSize size{word(2), word(0)};
  // 0 means the client does not know.
  if (size.rows == 0 || size.cols == 0 || size_ == size) return;
  size_ = size;
  input_.resized = true;
}

TransportInput TelnetTransport::received(std::string_view wire) {
  if (wire.empty() || !telnet_) return {};
  std::string passed;
  filter_.filter(wire, clock_.now(), passed);
  if (!passed.empty()) telnet_recv(telnet_.get(), passed.data(), passed.size());
  // Emptying input_ keeps a break or resize from being reported again by the next read.
  return std::exchange(input_, TransportInput{});
}

void TelnetTransport::encode(std::string_view bytes, std::string& wire) {
  if (!telnet_) return;
  // Whatever libtelnet still had to send goes first, in order.
  telnet_send(telnet_.get(), bytes.data(), bytes.size());
  // Into an empty wire the whole of it moves, a frame not copied again.
  if (wire.empty()) {
    wire.swap(outgoing_);
  } else {
    wire.append(outgoing_);
  }
  // Needed after the append, or the same bytes would go out twice.
  outgoing_.clear();
}

std::string TelnetTransport::takeReplies() { return std::exchange(outgoing_, std::string{}); }
