#pragma once
// The console's platform on a Unix terminal or connection: the one loop that
// owns its descriptors. It reads the keyboard through the transport's codec
// and the key decoder, shows the display through the renderer and its
// writer, and acts on the signals that touch a terminal program (break,
// stop, continue, resize, hang-up, termination). Its start is a phase of the
// same loop: the transport's own start (telnet's negotiation), then the
// display's profile decided, then the colour question where the terminal is
// asked. Every way out hands the terminal back as it was found, with the
// cursor where the console left it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/run_end.h"
#include "console/terminal.h"
#include "session/display_choice.h"
#include "session/line_writer.h"
#include "session/session_facts.h"
#include "session/signal_watch.h"
#include "session/transport.h"
#include "terminal/blink_cycle.h"
#include "terminal/clock.h"
#include "terminal/key_intake.h"
#include "terminal/renderer.h"
#include "terminal/terminal_replies.h"

// What holds in a session served over a network, where the applicant is
// a stranger: the type-ahead queue is bounded (past it the connection is
// not read until the queue drains, so nothing typed is lost) and silence,
// or a client that stops reading, ends the session as a hang-up.
struct SessionLimits {
  std::size_t queueLimit = 0;            // keys; 0 for no bound
  std::chrono::milliseconds idle{0};     // 0 for never
  std::chrono::milliseconds whole{0};    // the session's whole length; 0 for no end
};

// The descriptors the session runs on: given to it, never closed by it.
struct Descriptors {
  int in = -1;
  int out = -1;
};

class Session : public Terminal {
 public:
  // A session over `transport` on `descriptors`. Watches the signals from
  // here on; the start runs when the run starts it. Null, with `error` set,
  // when the signals cannot be watched.
  static std::unique_ptr<Session> open(Descriptors descriptors, std::unique_ptr<Transport> transport,
                                       DisplayRules rules, const SessionLimits& limits, std::string& error,
                                       const Clock& clock = systemClock());
  // A terminal device shown with `profile`; null, with `error` set, when the
  // descriptors are not a terminal, and then nothing has been touched.
  static std::unique_ptr<Session> open(int inFd, int outFd, DisplayProfile profile, std::string& error,
                                       const Clock& clock = systemClock());
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The start phases, once: the console's calls come after it.
  void start() override;
  void present(const Screen& screen) override;
  void readInput(Keyboard& keyboard, Wait wait) override;
  void checkBreak(Keyboard& keyboard) override;
  void restore(const Screen& screen) override;

  // Called once, when the start has settled and the session is about to
  // show its first frame.
  void onStarted(std::function<void(const SessionFacts&)> started) { started_ = std::move(started); }
  const Descriptors& descriptors() const { return descriptors_; }

  // What the start decided, once it is over.
  const DisplayProfile& profile() const { return renderer_.profile(); }
  std::string terminalType() const { return transport_->terminalType(); }
  std::optional<WindowSize> windowSize() const { return transport_->size(); }
  SessionFacts facts() const { return {profile(), terminalType(), windowSize()}; }

 private:
  using TimePoint = Clock::TimePoint;

  enum class State {
    Starting,   // the start is not over: nothing shown yet
    Ours,       // raw, shown, read
    Suspended,  // stopped, or in the background: the terminal is not ours
    HungUp,     // the line has gone: nothing more is written
    Restored,   // handed back at the end
  };

  Session(Descriptors descriptors, std::unique_ptr<Transport> transport, std::unique_ptr<SignalWatch> watch,
          DisplayRules rules, const SessionLimits& limits, const Clock& clock);

  // The start's phases (session_start.cpp).
  void settleTransport();
  // Reads, holding what is typed, until `done`, the end of input, or the
  // start's wait is over.
  void waitAtStart(const std::function<bool()>& done);
  // Over a network, where the terminal type leaves it open: whether the
  // terminal shows UTF-8, from where one "£" leaves the cursor.
  void probeEncoding();
  void decideProfile();
  // The colour and identity questions, sent before the first frame.
  void askQuestions();
  // Holds the first frame until the questions are answered (the device
  // attributes, which come last) or `patience` is over.
  void awaitAnswers(TimePoint::duration patience);
  // Once the questions are settled: the colour depth and the blink they prove.
  void takeAnswers();

  // Sleeps until input or a signal comes, or `until` (now: a look that does
  // not sleep), and takes what came; false when nothing came.
  bool awaitInput(std::optional<TimePoint> until, bool mayRead);
  // What has arrived, read without sleeping, a bounded number of reads.
  void readArrived(Keyboard& keyboard);
  // One read of the line, into the decoder (or held, before the profile).
  void readOnce();
  std::size_t startReadLimit() const;
  void take(const TransportInput& input);
  // Decoded keys into the keyboard, the break into its flag, Ctrl+Z acted on.
  void dispatch(Keyboard& keyboard);
  bool answered(const Keyboard& keyboard, Wait wait) const;
  // The input has ended and everything that came before is taken.
  bool inputOver(const Keyboard& keyboard) const;
  bool queueFull(const Keyboard& keyboard) const;
  // The earliest moment a part of the session must be looked at again.
  std::optional<TimePoint> nextDeadline() const;
  std::optional<TimePoint> silenceEnd() const;
  std::optional<TimePoint> sessionEnd() const;
  // The idle limit or the session's length is over: the end as a hang-up.
  void endIfOverTime();
  // Whether nothing waits to be looked at: no byte, no signal, no sequence
  // held back, no repaint owed where one may be made (one poll, no read).
  bool nothingArrived(bool mayRepaint) const;

  void handleSignals(bool mayRepaint);
  // A repaint is owed and may be made: the terminal is ours, the model known.
  bool repaintOwed() const { return repaintWanted_ && lastScreen_ != nullptr && state_ == State::Ours; }
  void handleCollected();
  void endIfSignalled();
  void suspend(int number, bool fromKeyboard);
  void resume();
  void sizeChanged();
  void applySize();
  void applyDueResize();
  void turnBlinkIfDue();

  // Through the writer, while the line is up; what became of it acted on.
  void writeOut(std::string_view bytes, Output kind, std::size_t wholePrefix = 0);
  void flushReplies();
  void actOn(Written written);
  [[noreturn]] void hangUp(EndCause cause = EndCause::HungUp);

  static constexpr int kReadsPerLook = 64;
  static constexpr std::chrono::milliseconds kResizeGap{50};

  Descriptors descriptors_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<SignalWatch> watch_;
  std::deque<int> signals_;  // caught, not yet handled
  LineWriter writer_;
  DisplayChoice display_;
  SessionLimits limits_;
  const Clock& clock_;
  State state_ = State::Starting;
  Renderer renderer_;
  // Decodes from the moment the profile is decided; before it, what is
  // typed is held as bytes in earlyKeys_.
  std::optional<KeyIntake> intake_;
  std::string earlyKeys_;
  std::optional<TimePoint> startEnd_;  // while starting: when the start gives up waiting
  TimePoint openedAt_;                 // for the session's length
  TimePoint lastHeard_;                // the last key, for the idle limit
  BlinkCycle blink_;
  const Screen* lastScreen_ = nullptr;
  bool breakPending_ = false;
  bool repaintWanted_ = false;
  std::function<void(const SessionFacts&)> started_;
  std::string owed_;                   // to go out before the next frame
  ReplyWatch startWatch_;              // replies before the profile: the encoding probe's answer
  std::optional<GlyphEncoding> probedEncoding_;
  bool questionsOut_ = false;
  bool inputEnded_ = false;            // the peer will send nothing more
  bool drained_ = false;               // the last read took all there was
  bool lookedSincePresent_ = false;    // the terminal was looked at since the last frame
  std::optional<TimePoint> lastResize_;
  std::optional<TimePoint> resizeDue_;  // a size change held back
};
