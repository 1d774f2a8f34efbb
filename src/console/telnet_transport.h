#pragma once
// A telnet connection (a stream socket handed over by inetd, systemd or
// socat) spoken through libtelnet: the server echoes, suppresses go-ahead,
// sends and takes 8-bit data, and asks for the client's terminal type and
// window size. Nothing the client sends is trusted: negotiation is bounded,
// a terminal type is kept only as a short sanitized name, and only short
// subnegotiations of the options asked for reach libtelnet (TelnetFilter).

#include <stddef.h>  // libtelnet.h uses size_t without it
#include <libtelnet.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "console/telnet_filter.h"
#include "console/transport.h"

class TelnetTransport : public Transport {
 public:
  // Sends the server's requests on `outFd`; reads come from `inFd` (often
  // the same socket).
  TelnetTransport(int inFd, int outFd);
  ~TelnetTransport() override;
  TelnetTransport(const TelnetTransport&) = delete;
  TelnetTransport& operator=(const TelnetTransport&) = delete;

  // Reads the client's answers until its terminal type and window size are
  // known, it has refused them, the connection closed, or `patience` ran
  // out, or `readLimit` bytes have been read. Keys typed meanwhile are kept
  // for takeEarly(). False when the connection has gone, or the client
  // took no answer within `patience`.
  bool negotiate(std::chrono::milliseconds patience, std::size_t readLimit);
  // The client's terminal type, lower case; empty when it told none or
  // none that names a terminal.
  const std::string& terminalType() const { return terminalType_; }

  int inFd() const override { return in_; }
  int outFd() const override { return out_; }
  bool inForeground() const override { return true; }
  bool takeOver() override { return true; }
  void handBack() override {}
  std::optional<WindowSize> size() const override { return size_; }
  bool jobControl() const override { return false; }
  TransportInput takeEarly() override { return std::exchange(early_, TransportInput{}); }
  void received(std::string_view wire, TransportInput& into) override;
  std::string encode(std::string_view bytes) override;
  std::string takeReplies() override;

 private:
  static void onEvent(telnet_t*, telnet_event_t* event, void* self);
  void handle(const telnet_event_t& event);
  // Bytes as read, through the filter into libtelnet.
  void feed(std::string_view wire, TransportInput& into);
  void takeData(std::string_view data);
  void takeTerminalType(const char* name);
  void takeWindowSize(std::string_view data);
  bool settled() const;
  // False when the connection has gone or took nothing more by `until`.
  bool sendAll(const std::string& bytes, std::chrono::steady_clock::time_point until);

  int in_;
  int out_;
  // In front of libtelnet: what it buffers is never near its limit, and it
  // never sees a subnegotiation it would act on by itself.
  TelnetFilter filter_;
  telnet_t* telnet_ = nullptr;
  TransportInput* into_ = nullptr;  // where the events of one read go
  TransportInput early_;            // what came while negotiating
  std::string replies_;             // libtelnet's answers, not yet written
  std::string* encoding_ = nullptr; // where telnet_send's bytes go
  std::optional<WindowSize> size_;
  std::string terminalType_;
  bool typeAnswered_ = false;   // told, or refused
  bool sizeAnswered_ = false;   // told, or refused
  bool afterCr_ = false;        // the last data byte was CR
};

// A terminal type as a client tells it, made safe to decide on: lower case,
// letters, digits and ".+-_" only, at most 40 bytes; empty when it is none.
std::string sanitizedTerminalType(std::string_view told);
