#pragma once
// The keyboard side of a terminal, between its reads and the type-ahead
// queue: bytes are decoded as they arrive, stamped by the clock the terminal
// layer is given. A byte that has arrived counts as a key waiting, so a look
// that must not sleep still waits out the Esc delay of what is held (heldUntil).

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "terminal/clock.h"
#include "console/key.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_replies.h"

// What an event asks of the terminal beyond the keyboard.
enum class EventEffect { None, Suspend };

// The one way a decoded event reaches the keyboard, for the session and the
// tests' fake terminal alike, so they cannot differ in what a key does: a
// key into the queue, the break into its flag. A suspend is for the terminal
// to carry out where there is job control; without it (a network
// connection) Ctrl+Z is a key like any other.
EventEffect deliverEvent(const InputEvent& event, Keyboard& keyboard, bool jobControl);

class KeyIntake {
 public:
  KeyIntake(InputCharset charset, const Clock& clock) : clock_(clock), decoder_(charset) {}

  // The start-up questions have just been sent: their replies are read
  // until the last one has come. Replies are taken out of the bytes always.
  void watchReplies() { replies_.start(clock_.now()); }
  const ReplyWatch& replies() const { return replies_; }

  // Bytes just read from the keyboard.
  void received(std::string_view bytes);
  // Decides what is held once its Esc delay is over.
  void settle();
  // When what is held that may be keys will be decided; none when no such
  // bytes are held. A reply begun is no key: a look does not wait for it.
  std::optional<Clock::TimePoint> heldUntil() const;
  // When a wait for keys must wake to decide what is held, a reply begun
  // too; none when nothing is held.
  std::optional<Clock::TimePoint> wakeAt() const;
  // What has been decoded, in order, taken out.
  std::vector<InputEvent> take();
  // How many decoded events wait to be taken.
  std::size_t pending() const { return events_.size(); }

 private:
  const Clock& clock_;
  KeyDecoder decoder_;
  ReplyWatch replies_;
  std::vector<InputEvent> events_;
};
