#pragma once
// A telnet connection (a stream socket handed over by inetd, systemd or
// socat) spoken through libtelnet: the server echoes, suppresses go-ahead,
// sends and takes 8-bit data, and asks for the client's terminal type and
// window size. Nothing the client sends is trusted: a terminal type is kept
// only as a short sanitized name, and only short subnegotiations of the
// options asked for reach libtelnet (TelnetFilter), and each option's
// negotiation only a few times a second, so a client that negotiates
// without end is answered at that pace. libtelnet's events only append to
// the transport's buffers; the session's loop does all reading and writing.

#include <stddef.h>  // libtelnet.h uses size_t without it
#include <libtelnet.h>

#include <memory>
#include <string>

#include "session/telnet_filter.h"
#include "session/transport.h"
#include "terminal/clock.h"

class TelnetTransport : public Transport {
 public:
  enum class Start {
    Negotiate,   // the server's requests are ready in takeReplies() at once
    Negotiated,  // a board has agreed the options already: nothing is asked
                 // and the start is settled at once; a size the client
                 // tells of itself is still taken
  };
  // `clock` paces the client's negotiations.
  explicit TelnetTransport(Start start = Start::Negotiate, const Clock& clock = systemClock());

  std::optional<WindowSize> size() const override { return size_; }
  // Long enough for a client across the world to answer; one that does not
  // gets the PC's own terminal.
  std::chrono::milliseconds startPatience() const override {
    return negotiated_ ? std::chrono::milliseconds(0) : std::chrono::seconds(1);
  }
  // Its terminal type and window size are known, or refused.
  bool settled() const override {
    return negotiated_ || ((typeTold_ || filter_.refused(TELNET_TELOPT_TTYPE)) &&
                           (sizeTold_ || filter_.refused(TELNET_TELOPT_NAWS)));
  }
  // Lower case; empty when it told none or none that names a terminal.
  std::string terminalType() const override { return terminalType_; }
  TransportInput received(std::string_view wire) override;
  void encode(std::string_view bytes, std::string& wire) override;
  std::string takeReplies() override;

 private:
  struct Free {
    void operator()(telnet_t* telnet) const { telnet_free(telnet); }
  };

  static void onEvent(telnet_t*, telnet_event_t* event, void* self);
  void handle(const telnet_event_t& event);
  void takeData(std::string_view data);
  void takeTerminalType(const char* name);
  void takeWindowSize(std::string_view data);

  // In front of libtelnet: what it buffers is never near its limit, and it
  // never sees a subnegotiation it would act on by itself.
  TelnetFilter filter_;
  const Clock& clock_;
  std::unique_ptr<telnet_t, Free> telnet_;
  TransportInput input_;   // what the events of a read brought
  std::string outgoing_;   // what libtelnet has to send, in order
  std::optional<WindowSize> size_;
  std::string terminalType_;
  bool typeTold_ = false;
  bool sizeTold_ = false;
  bool afterCr_ = false;        // the last data byte was CR
  bool negotiated_ = false;     // started as Start::Negotiated
};

// A terminal type as a client tells it, made safe to decide on: lower case,
// letters, digits and ".+-_" only, at most 40 bytes; empty when it is none.
std::string sanitizedTerminalType(std::string_view told);
