/*
 * Carries an inner Transport's bytes inside WebSocket messages, with wslay as a codec that touches
 * no socket. received() lends the wire bytes to wslay through unread_; wslay calls back into
 * onRecv() for them and into onMessage() for each finished message, whose input gathers in input_.
 * On the way out, queue() hands wslay a message and sendQueued() has it framed into outgoing_,
 * where it waits until encode(), takeReplies() or a farewell collects it.
 */
#include "session/websocket_transport.h"

#include <algorithm>
#include <cstring>
#include <utility>

WebSocketTransport::WebSocketTransport(std::unique_ptr<Transport> inner) : inner_(std::move(inner)) {
  const wslay_event_callbacks callbacks = {onRecv, onSend, nullptr, nullptr, nullptr, nullptr, onMessage};
  wslay_event_context_ptr context = nullptr;
  // wslay hands `this` back to the callbacks as `self`, so the object must stay at its address. On
  // failure context_ stays null, which closed() reports as a connection that is over.
  if (wslay_event_context_server_init(&context, &callbacks, this) != 0) return;
  context_.reset(context);
  // Whole messages are taken, none longer than this: past it, the close.
  wslay_event_config_set_max_recv_msg_length(context, kMaxMessage);
}

WebSocketTransport::~WebSocketTransport() = default;

ssize_t WebSocketTransport::onRecv(wslay_event_context_ptr context, std::uint8_t* buffer, std::size_t length, int,
                                   void* self) {
  auto& transport = *static_cast<WebSocketTransport*>(self);
  if (transport.unread_.empty()) {
    // Tells wslay that the bytes have only run out for now; a frame cut in half goes on with the
    // next received().
    wslay_event_set_error(context, WSLAY_ERR_WOULDBLOCK);
    return -1;
  }
  const std::size_t taken = std::min(length, transport.unread_.size());
  std::memcpy(buffer, transport.unread_.data(), taken);
  transport.unread_.remove_prefix(taken);
  return static_cast<ssize_t>(taken);
}

ssize_t WebSocketTransport::onSend(wslay_event_context_ptr, const std::uint8_t* data, std::size_t length, int,
                                   void* self) {
  static_cast<WebSocketTransport*>(self)->outgoing_.append(reinterpret_cast<const char*>(data), length);
  // All of it is taken each time, so wslay never has to hold back part of a frame.
  return static_cast<ssize_t>(length);
}

void WebSocketTransport::onMessage(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* message, void* self) {
  auto& transport = *static_cast<WebSocketTransport*>(self);
  // wslay reports pings, pongs and closes here too; their payload is not the inner protocol's.
  if (message->opcode != WSLAY_BINARY_FRAME && message->opcode != WSLAY_TEXT_FRAME) return;
  const TransportInput inner =
      transport.inner_->received(std::string_view(reinterpret_cast<const char*>(message->msg), message->msg_length));
  TransportInput& input = transport.input_;
  // One read may finish several messages, so keys are joined in order and a flag once set stays
  // set.
  input.keys += inner.keys;
  input.breakKey = input.breakKey || inner.breakKey;
  input.resized = input.resized || inner.resized;
  input.ended = input.ended || inner.ended;
}

bool WebSocketTransport::closed() const {
  // The null test must come first, as the calls after it need a context. The last one catches an
  // error that stopped reading without a close from the page.
  return !context_ || wslay_event_get_close_received(context_.get()) != 0 ||
         wslay_event_get_close_sent(context_.get()) != 0 || wslay_event_want_read(context_.get()) == 0;
}

TransportInput WebSocketTransport::received(std::string_view wire) {
  if (closed()) {
    TransportInput over;
    over.ended = true;
    return over;
  }
  unread_ = wire;
  // A fatal error disables reading: what came after it is never looked at.
  wslay_event_recv(context_.get());
  // The view points into the caller's bytes, which need not outlive this call.
  unread_ = {};
  // The inner protocol's answers, then the pongs and a close, in order.
  queue(inner_->takeReplies());
  sendQueued();
  TransportInput input = std::exchange(input_, TransportInput{});
  // Asked again after sending, so that a close that arrived or went out during this call ends the
  // input at once.
  input.ended = input.ended || closed();
  return input;
}

void WebSocketTransport::queue(std::string_view bytes) {
  if (bytes.empty() || !context_) return;
  // wslay copies the payload when it queues it, so callers may pass a temporary.
  const wslay_event_msg message = {WSLAY_BINARY_FRAME, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size()};
  // Refused once the close is queued: nothing more goes out then.
  wslay_event_queue_msg(context_.get(), &message);
}

void WebSocketTransport::sendQueued() {
  if (context_) wslay_event_send(context_.get());
}

void WebSocketTransport::encode(std::string_view bytes, std::string& wire) {
  std::string inner;
  inner_->encode(bytes, inner);
  queue(inner);
  sendQueued();
  // Frames that received() left waiting go out ahead of this message, in the order they were made.
  wire.append(outgoing_);
  outgoing_.clear();
}

std::string WebSocketTransport::takeReplies() {
  queue(inner_->takeReplies());
  sendQueued();
  return std::exchange(outgoing_, std::string{});
}

std::string WebSocketTransport::takeFarewell() {
  // After a close no second one is made; whatever is still in outgoing_ stays there for
  // takeReplies().
  if (closed()) return {};
  wslay_event_queue_close(context_.get(), WSLAY_CODE_NORMAL_CLOSURE, nullptr, 0);
  sendQueued();
  return std::exchange(outgoing_, std::string{});
}

std::string WebSocketTransport::farewell(std::string_view line) {
  queue(line);
  // Control frames go before queued messages: the line is sent first.
  sendQueued();
  if (context_) wslay_event_queue_close(context_.get(), WSLAY_CODE_NORMAL_CLOSURE, nullptr, 0);
  sendQueued();
  return std::exchange(outgoing_, std::string{});
}
