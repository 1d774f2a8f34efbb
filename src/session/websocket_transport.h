#pragma once
// The web page's connection once its upgrade is answered: telnet, as the
// page's own client speaks it, inside WebSocket messages framed by
// libwslay. Only the event API's codec is used: what the session read is
// handed in, and what is to be sent is taken out, so the session's one
// loop still does all reading and writing. A message past kMaxMessage
// ends the connection with close code 1009 as its first payload byte
// arrives, however long its header says it is; a ping gets its pong; the
// page's close, or a broken frame, ends the input.

#include <wslay/wslay.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "session/transport.h"

class WebSocketTransport : public Transport {
 public:
  static constexpr std::size_t kMaxMessage = 64 * 1024;

  // `inner` is the protocol inside the messages: the page's telnet.
  explicit WebSocketTransport(std::unique_ptr<Transport> inner);
  ~WebSocketTransport() override;
  WebSocketTransport(const WebSocketTransport&) = delete;
  WebSocketTransport& operator=(const WebSocketTransport&) = delete;

  std::optional<WindowSize> size() const override { return inner_->size(); }
  std::chrono::milliseconds startPatience() const override { return inner_->startPatience(); }
  bool settled() const override { return closed() || inner_->settled(); }
  std::string terminalType() const override { return inner_->terminalType(); }
  TransportInput received(std::string_view wire) override;
  void encode(std::string_view bytes, std::string& wire) override;
  std::string takeReplies() override;
  // The close, 1000, where the page has not closed first.
  std::string takeFarewell() override;

  // `line` as one message, then the close: for a caller turned away once
  // the upgrade is answered. Bytes for the wire.
  std::string farewell(std::string_view line);

 private:
  struct Free {
    void operator()(wslay_event_context_ptr context) const { wslay_event_context_free(context); }
  };

  static ssize_t onRecv(wslay_event_context_ptr, std::uint8_t* buffer, std::size_t length, int, void* self);
  static ssize_t onSend(wslay_event_context_ptr, const std::uint8_t* data, std::size_t length, int, void* self);
  static void onMessage(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* message, void* self);

  // `bytes` queued as one binary message, and everything queued sent.
  void queue(std::string_view bytes);
  void sendQueued();
  bool closed() const;

  std::unique_ptr<Transport> inner_;
  std::unique_ptr<wslay_event_context, Free> context_;
  std::string_view unread_;  // what the session read and wslay has not taken yet
  TransportInput input_;     // what the messages of one read brought
  std::string outgoing_;     // frames to send, in order
};
