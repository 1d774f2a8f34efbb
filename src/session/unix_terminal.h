#pragma once
// The console's platform on a Unix terminal: raw keyboard input through the
// key decoder, the display through the renderer, and the signals that touch
// a terminal program (break, stop, continue, resize, hang-up, termination).
// Under them a transport: a terminal device, or a telnet connection. Every
// way out hands the terminal back as it was found, with the cursor where
// the console left it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terminal/blink_cycle.h"
#include "terminal/clock.h"
#include "terminal/key_intake.h"
#include "terminal/renderer.h"
#include "session/signal_watch.h"
#include "console/terminal.h"
#include "terminal/terminal_profile.h"
#include "session/transport.h"

// How deep the colour is, given what the terminal answered.
using ColorAnswer = std::function<ColorDepth(const ColorReplies&)>;

// What holds in a session served over a network, where the applicant is
// a stranger: the type-ahead queue is bounded (past it the connection is
// not read until the queue drains, so nothing typed is lost) and silence,
// or a client that stops reading, ends the session as a hang-up.
struct SessionLimits {
  std::size_t queueLimit = 0;            // keys; 0 for no bound
  std::chrono::milliseconds idle{0};     // 0 for never
};
class UnixTerminal : public Terminal {
 public:
  // Takes over the terminal on `inFd` (keyboard) and `outFd` (display): saves
  // its settings (the start-up display), switches to raw mode and catches
  // the signals. Null, with `error` set, when they are not a terminal; then
  // nothing has been touched. With `askColors`, the terminal is asked at
  // start whether it shows 24-bit colour, and the answer sets the depth.
  // The waits for keys, and the blink where the program blinks, go by
  // `clock`.
  static std::unique_ptr<UnixTerminal> open(int inFd, int outFd, DisplayProfile profile, std::string& error,
                                            const ColorAnswer& askColors = {}, const Clock& clock = systemClock());
  // The same over any transport, with the limits of the session.
  static std::unique_ptr<UnixTerminal> open(std::unique_ptr<Transport> transport, DisplayProfile profile,
                                            const SessionLimits& limits, std::string& error,
                                            const ColorAnswer& askColors = {}, const Clock& clock = systemClock());
  ~UnixTerminal() override;
  UnixTerminal(const UnixTerminal&) = delete;
  UnixTerminal& operator=(const UnixTerminal&) = delete;

  void present(const Screen& screen) override;
  void readInput(Keyboard& keyboard, Wait wait) override;
  void checkBreak(Keyboard& keyboard) override;
  void restore(const Screen& screen) override;

 private:
  UnixTerminal(std::unique_ptr<Transport> transport, DisplayProfile profile, const SessionLimits& limits,
               const Clock& clock);

  // How much of an output a signal may cut off.
  enum class Output { Update, Whole };

  void start(const ColorAnswer& askColors);
  void askColors(const ColorAnswer& decide);
  void handleSignals(Keyboard& keyboard, bool mayRepaint);
  void handleCollected(Keyboard& keyboard);
  bool pending(bool (*kind)(int)) const;
  void endIfSignalled();
  // One wait on the keyboard and the signals; true when bytes were read.
  bool pollOnce(Keyboard& keyboard, int timeoutMs);
  void dispatch(Keyboard& keyboard);
  void suspend(int number, bool fromKeyboard);
  void resume();
  void querySize();
  // Non-blocking while the terminal is ours, as found once it is handed
  // back: the shell shares the open terminal and its flags.
  void nonBlockingOutput(bool on);
  bool inForeground() const { return transport_->inForeground(); }
  // What one read brought, into the decoder and the keyboard.
  void take(const TransportInput& input, Keyboard& keyboard);
  bool queueFull(const Keyboard& keyboard) const;
  // Milliseconds until silence ends the session; -1 for never.
  int msToIdleEnd() const;
  // Waits, as long as silence is allowed, for a blocked write to go on.
  bool awaitWritable(Clock::TimePoint blockedSince);
  // The blinking glyphs shown or hidden when their half-cycle is over, as one
  // short update.
  void turnBlinkIfDue();
  // Whether nothing waits to be looked at: no byte, no signal, no sequence
  // held back, no repaint owed where one may be made (one poll, no read).
  bool nothingArrived(bool mayRepaint);
  void writeOut(const std::string& bytes, Output kind);
  // Bytes already in the transport's own form.
  void writeWire(const std::string& wire, Output kind);
  // What has arrived, read without sleeping.
  void readArrived(Keyboard& keyboard);
  static constexpr int kReadsPerLook = 64;
  [[noreturn]] void hangUp();

  std::unique_ptr<Transport> transport_;
  int in_;
  int out_;
  SessionLimits limits_;
  int outFlags_ = -1;  // the output's file status flags at start, when changed
  Renderer renderer_;
  KeyIntake intake_;
  std::unique_ptr<SignalWatch> watch_;
  std::deque<int> signals_;  // caught, not yet handled
  const Clock& clock_;
  Clock::TimePoint lastHeard_;  // the last key, for the idle limit
  TransportInput early_;        // what the transport had before the first read
  BlinkCycle blink_;
  const Screen* lastScreen_ = nullptr;
  bool rawActive_ = false;
  bool restored_ = false;
  bool hungUp_ = false;
  bool repaintWanted_ = false;
};
