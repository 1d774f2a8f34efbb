#pragma once
// The signals that touch a run, turned into bytes of a pipe that the run's
// own wait watches: the handler only writes the signal's number. Knows
// nothing of terminals, so any front end waits on it alike.
//
// Caught: the break (SIGINT), the stops and the continue, a resize, and
// every signal whose default would end the process; SIGPIPE and SIGXFSZ are
// ignored, so the write they would have killed fails and is reported.

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "session/fd.h"

class SignalWatch {
 public:
  // One watch at a time; null, with `error` set, when there can be none.
  static std::unique_ptr<SignalWatch> start(std::string& error);

  // Made by start() alone: only it holds the key.
  class Key {
    friend class SignalWatch;
    Key() = default;
  };
  SignalWatch(Key, UniqueFd readEnd, UniqueFd writeEnd) : readEnd_(std::move(readEnd)), writeEnd_(std::move(writeEnd)) {}
  // Every disposition as it was before, the pipe closed.
  ~SignalWatch();
  // For a process that exits once its run is over: the caught signals'
  // dispositions go with the process, so the watch's end hands back only
  // the ignored ones, which a write after the run still meets.
  static void endsWithProcess();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable while a signal waits to be collected.
  int fd() const;
  // Moves the signals that came since into `into`, in order of arrival.
  void collect(std::deque<int>& into);
  // Stops the process as the stop signal's default action would (with
  // `wholeJob`, the whole process group), and returns once it is continued.
  // Everything collected so far is answered by that continue.
  void stopAsDefault(int number, bool wholeJob, std::deque<int>& collected);

 private:
  UniqueFd readEnd_;
  UniqueFd writeEnd_;  // the handler writes to it by number
};

bool isStopSignal(int number);
// SIGTERM, SIGHUP and every other signal that ends the process by default.
bool isEndingSignal(int number);
// Whether one of `kind` is among `signals`.
bool signalPending(const std::deque<int>& signals, bool (*kind)(int));
// Drops what a later signal has answered: a stop followed by a continue,
// and all but the last continue and the last resize.
void coalesceSignals(std::deque<int>& signals);
// Ends the run for an ending signal: SIGHUP and SIGTERM with the status a
// shell gives them, any other by the signal itself once the run is cleaned up.
[[noreturn]] void endRunForSignal(int number);
