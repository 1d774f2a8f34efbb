#pragma once
// The session's output: bytes encoded by the transport and written to the
// output descriptor, never held past the idle limit by a peer that stops
// reading, and given up where a signal must be acted on first. It tells
// what became of a write; what follows from it (a repaint, the end as a
// hang-up) is the session's to decide.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

#include "session/signal_watch.h"
#include "session/transport.h"
#include "terminal/clock.h"

// How much of an output a signal may cut off.
enum class Output { Update, Whole };

enum class Written {
  Done,
  Interrupted,  // given up for a signal the session must act on first
  HungUp,       // the peer has gone, or stopped reading past the idle limit
};

class LineWriter {
 public:
  // Writes to `fd` in `transport`'s form. A signal that interrupts a write
  // is collected from `watch` into `signals`, the session's own list of
  // those caught and not yet handled.
  LineWriter(int fd, Transport& transport, SignalWatch& watch, std::deque<int>& signals, const Clock& clock,
             std::chrono::milliseconds idle);
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // A write that cannot go on must not hold the session past its idle
  // limit: from here on, where there is one, the output waits in poll, not
  // in write. The output's flags are kept, to be handed back as found.
  void waitInPoll();
  // Non-blocking while the terminal is ours, as found once it is handed
  // back: the shell shares the open terminal and its flags. A socket is
  // never changed: each write says for itself that it must not block.
  void nonBlocking(bool on);
  // While set (during the start), a blocked write waits no later than this.
  void giveUpAt(std::optional<Clock::TimePoint> moment) { giveUpAt_ = moment; }

  // `bytes` encoded by the transport. The first `wholePrefix` bytes are
  // written whole whatever `kind` says.
  Written writeOut(std::string_view bytes, Output kind, std::size_t wholePrefix = 0);
  // Bytes already in the transport's own form.
  Written writeWire(std::string_view wire, Output kind, std::size_t wholePrefix = 0);

 private:
  ssize_t writeSome(std::string_view wire) const;
  // Waits, as long as silence is allowed, for a blocked write to go on.
  bool awaitWritable(Clock::TimePoint blockedSince);

  int fd_;
  bool isSocket_;
  Transport& transport_;
  SignalWatch& watch_;
  std::deque<int>& signals_;
  const Clock& clock_;
  std::chrono::milliseconds idle_;
  int foundFlags_ = -1;  // the output's file status flags, when changed
  std::optional<Clock::TimePoint> giveUpAt_;
};

// One plain line for a caller the program will not serve, on `fd` (a
// caller's socket, or the terminal), before anything else is sent to it.
void tellPlainly(int fd, std::string_view line);
