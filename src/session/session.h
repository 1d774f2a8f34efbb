#pragma once
// The console's platform on a Unix terminal or connection: the one loop that
// owns its descriptors. It reads the keyboard through the transport's codec
// and the key decoder, shows the display through the renderer, and acts on
// the signals that touch a terminal program (break, stop, continue, resize,
// hang-up, termination). Its start is a phase of the same loop: the
// transport's own start (telnet's negotiation), then the display's profile
// decided, then the colour question where the terminal is asked. Every way
// out hands the terminal back as it was found, with the cursor where the
// console left it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/run_end.h"
#include "console/terminal.h"
#include "session/signal_watch.h"
#include "session/transport.h"
#include "terminal/blink_cycle.h"
#include "terminal/clock.h"
#include "terminal/key_intake.h"
#include "terminal/renderer.h"
#include "terminal/terminal_profile.h"

// What holds in a session served over a network, where the applicant is
// a stranger: the type-ahead queue is bounded (past it the connection is
// not read until the queue drains, so nothing typed is lost) and silence,
// or a client that stops reading, ends the session as a hang-up.
struct SessionLimits {
  std::size_t queueLimit = 0;            // keys; 0 for no bound
  std::chrono::milliseconds idle{0};     // 0 for never
  std::chrono::milliseconds whole{0};    // the session's whole length; 0 for no end
};

// How the display is chosen once the transport's start has settled.
struct DisplayRules {
  // The terminal's environment, from the type the transport learnt (empty
  // when it learnt none).
  std::function<TerminalEnvironment(std::string_view terminalType)> environment;
  // The terminfo entry of TERM here describes the terminal.
  bool readTerminfo = false;
  // The terminal may be asked whether it shows 24-bit colour.
  bool mayAsk = false;
  // Ask where one "£" leaves the cursor, where the terminal type leaves the
  // encoding open.
  bool probeEncoding = false;
  // A profile given beforehand, in place of one chosen.
  std::optional<DisplayProfile> fixed;
  // The glyphs go out as a board reads a door's output: code page 437
  // unless the environment plainly says UTF-8.
  bool boardGlyphs = false;
};

// The terminal this process runs in: its environment and terminfo, asked
// its colours where they are not known.
DisplayRules processDisplayRules();
// A network client's terminal: judged by the type it told (no terminfo: the
// name is the client's word), with the program's own settings of the
// operator's environment; where the type leaves them open it is asked its
// encoding and colours; a BBS terminal (CP437) is asked nothing, as it
// would show a question as text.
DisplayRules clientDisplayRules(const TerminalEnvironment& operatorEnv);
// A door on the caller's connection, which a board has negotiated: the PC's
// own terminal (code page 437, 16 colours), with the program's own settings
// of the operator's environment, asked nothing.
DisplayRules doorConnectionDisplayRules(const TerminalEnvironment& operatorEnv);
// A door on the terminal a board gives it: this process's environment and
// terminfo, code page 437 unless they plainly say UTF-8, asked nothing (the
// board relays to a caller whose terminal may show a question as text).
DisplayRules doorTerminalDisplayRules();

// The descriptors the session runs on: given to it, never closed by it.
struct Descriptors {
  int in = -1;
  int out = -1;
};

class Session : public Terminal {
 public:
  // A session over `transport` on `descriptors`. Watches the signals from here on;
  // the start runs at the first call of the console. Null, with `error`
  // set, when the signals cannot be watched.
  static std::unique_ptr<Session> open(Descriptors descriptors, std::unique_ptr<Transport> transport, DisplayRules rules,
                                            const SessionLimits& limits, std::string& error,
                                            const Clock& clock = systemClock());
  // A terminal device shown with `profile`; null, with `error` set, when the
  // descriptors are not a terminal, and then nothing has been touched.
  static std::unique_ptr<Session> open(int inFd, int outFd, DisplayProfile profile, std::string& error,
                                            const Clock& clock = systemClock());
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void present(const Screen& screen) override;
  void readInput(Keyboard& keyboard, Wait wait) override;
  void checkBreak(Keyboard& keyboard) override;
  void restore(const Screen& screen) override;

  // Called once, when the start has settled and the session is about to
  // show its first frame.
  void onStarted(std::function<void()> started) { started_ = std::move(started); }
  const Descriptors& descriptors() const { return descriptors_; }

  // What the start decided, once it is over.
  const DisplayProfile& profile() const { return renderer_.profile(); }
  std::string terminalType() const { return transport_->terminalType(); }
  std::optional<WindowSize> windowSize() const { return transport_->size(); }

 private:
  using TimePoint = Clock::TimePoint;

  enum class State {
    Starting,   // the start is not over: nothing shown yet
    Ours,       // raw, shown, read
    Suspended,  // stopped, or in the background: the terminal is not ours
    HungUp,     // the line has gone: nothing more is written
    Restored,   // handed back at the end
  };
  // How much of an output a signal may cut off.
  enum class Output { Update, Whole };

  Session(Descriptors descriptors, std::unique_ptr<Transport> transport, DisplayRules rules, const SessionLimits& limits,
               const Clock& clock);

  // The start, once, at the first call of the console.
  void startOnce();
  void settleTransport();
  // Reads, holding what is typed, until `done`, the end of input, or the
  // start's wait is over.
  void waitAtStart(const std::function<bool()>& done);
  // Over a network, where the terminal type leaves it open: whether the
  // terminal shows UTF-8, from where one "£" leaves the cursor.
  void probeEncoding();
  void decideProfile();
  // The colour and identity questions, owed to the first frame.
  void askQuestions();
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
  bool pending(bool (*kind)(int)) const;
  void endIfSignalled();
  void suspend(int number, bool fromKeyboard);
  void resume();
  void sizeChanged();
  void applySize();
  void applyDueResize();
  void turnBlinkIfDue();

  // Non-blocking while the terminal is ours, as found once it is handed
  // back: the shell shares the open terminal and its flags. A socket is
  // never changed: each write says for itself that it must not block.
  void nonBlockingOutput(bool on);
  // The first `wholePrefix` bytes are written whole whatever `kind` says.
  void writeOut(std::string_view bytes, Output kind, std::size_t wholePrefix = 0);
  // Bytes already in the transport's own form.
  void writeWire(std::string_view wire, Output kind, std::size_t wholePrefix = 0);
  void flushReplies();
  // Waits, as long as silence is allowed, for a blocked write to go on.
  bool awaitWritable(TimePoint blockedSince);
  [[noreturn]] void hangUp(EndCause cause = EndCause::HungUp);

  static constexpr int kReadsPerLook = 64;
  static constexpr std::chrono::milliseconds kResizeGap{50};

  Descriptors descriptors_;
  std::unique_ptr<Transport> transport_;
  DisplayRules rules_;
  SessionLimits limits_;
  const Clock& clock_;
  std::unique_ptr<SignalWatch> watch_;
  State state_ = State::Starting;
  bool outIsSocket_ = false;
  int outFlags_ = -1;  // the output's file status flags at start, when changed
  Renderer renderer_;
  TerminalEnvironment environment_;
  TerminfoFacts terminfo_;
  // Decodes from the moment the profile is decided; before it, what is
  // typed is held as bytes in earlyKeys_.
  std::optional<KeyIntake> intake_;
  std::string earlyKeys_;
  std::optional<TimePoint> startEnd_;  // while starting: when the start gives up waiting
  std::deque<int> signals_;            // caught, not yet handled
  TimePoint openedAt_;                 // for the session's length
  TimePoint lastHeard_;                // the last key, for the idle limit
  BlinkCycle blink_;
  const Screen* lastScreen_ = nullptr;
  bool breakPending_ = false;
  bool repaintWanted_ = false;
  std::function<void()> started_;
  std::string owed_;                   // to go out before the next frame
  ReplyWatch startWatch_;              // the encoding probe's answer, before the profile
  std::optional<GlyphEncoding> probedEncoding_;
  bool questionsOut_ = false;
  bool inputEnded_ = false;            // the peer will send nothing more
  bool drained_ = false;               // the last read took all there was
  bool lookedSincePresent_ = false;    // the terminal was looked at since the last frame
  std::optional<TimePoint> lastResize_;
  std::optional<TimePoint> resizeDue_;  // a size change held back
};

// Milliseconds for poll() to sleep until `until`, rounded up so a wait never
// ends just before it; -1 for no deadline, 0 for one already passed, and at
// most a minute.
int pollTimeoutMs(std::optional<Clock::TimePoint> until, Clock::TimePoint now);
