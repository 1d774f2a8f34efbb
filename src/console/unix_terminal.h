#pragma once
// The console's platform on a Unix terminal: raw keyboard input through the
// key decoder, the display through the renderer, and the signals that touch
// a terminal program (break, stop, continue, resize, hang-up, termination).
// Every way out hands the terminal back as it was found, with the cursor
// where the console left it.

#include <termios.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/blink_cycle.h"
#include "console/clock.h"
#include "console/key_decoder.h"
#include "console/renderer.h"
#include "console/terminal.h"

class UnixTerminal : public Terminal {
 public:
  // Takes over the terminal on `inFd` (keyboard) and `outFd` (display): saves
  // its settings (the start-up display), switches to raw mode and catches
  // the signals. Null, with `error` set, when they are not a terminal; then
  // nothing has been touched.
  // Where the program blinks, it goes by `clock`.
  static std::unique_ptr<UnixTerminal> open(int inFd, int outFd, DisplayProfile profile, std::string& error,
                                            const Clock& clock = steadyClock());
  ~UnixTerminal() override;
  UnixTerminal(const UnixTerminal&) = delete;
  UnixTerminal& operator=(const UnixTerminal&) = delete;

  void present(const Screen& screen) override;
  void readInput(Keyboard& keyboard, Wait wait) override;
  void checkBreak(Keyboard& keyboard) override;
  void restore(const Screen& screen) override;

 private:
  UnixTerminal(int inFd, int outFd, DisplayProfile profile, const termios& saved, const Clock& clock);

  void start();
  void handleSignals(Keyboard& keyboard, bool mayRepaint);
  void drainSignalPipe();
  // One wait on the keyboard and the signals; true when bytes were read.
  bool pollOnce(Keyboard& keyboard, int timeoutMs);
  void dispatch(Keyboard& keyboard);
  void suspend(int number, bool fromKeyboard);
  void resume();
  void querySize();
  bool inForeground() const;
  int escRemainingMs() const;
  // The blinking glyphs shown or hidden when their half-cycle is over, as one
  // short update.
  void turnBlinkIfDue();
  // Whether nothing waits to be looked at: no byte, no signal, no sequence
  // held back, no repaint owed where one may be made (one poll, no read).
  bool nothingArrived(bool mayRepaint);
  void writeOut(const std::string& bytes);
  [[noreturn]] void hangUp();

  int in_;
  int out_;
  termios saved_;
  termios raw_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::vector<InputEvent> events_;
  std::deque<int> signals_;  // caught, not yet handled
  const Clock& clock_;
  BlinkCycle blink_;
  const Screen* lastScreen_ = nullptr;
  std::chrono::steady_clock::time_point lastByte_{};
  bool rawActive_ = false;
  bool restored_ = false;
  bool hungUp_ = false;
  bool repaintWanted_ = false;
};
