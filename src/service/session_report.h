#pragma once
// What the operator's log says of one served session: who came and how, as
// soon as they came; what its start settled; each application placed; and
// how it ended. And the group's command, run for each application placed.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/run.h"
#include "service/session_log.h"
#include "session/session_facts.h"

class SessionReport {
 public:
  // `how`: telnet, web, ssh, door, or local (a local run with --log).
  SessionReport(SessionLog& log, std::string how, Peer peer);

  // A door's board and node, for the start line.
  void door(std::string board, long long node) {
    board_ = std::move(board);
    node_ = node;
  }
  // The applicant, where the way in knows better than the socket.
  void peer(Peer peer) { peer_ = std::move(peer); }
  // What the applicant came through, for the start line ("-" for nothing).
  void via(std::string what) { via_ = std::move(what); }
  // How a placed file's role is named ("-" for none), and the group's
  // command to run for each application, where there is one.
  void forApplications(std::function<std::string(const std::string& path)> roleOfFile,
                       std::optional<std::string> command) {
    roleOfFile_ = std::move(roleOfFile);
    command_ = std::move(command);
  }
  // The first line, before anything of the session happens: however soon
  // it ends, the operator knows who came.
  void started();
  // What the start settled, once it has: the terminal, its glyphs, its
  // colours and its size.
  void ready(const SessionFacts& facts);
  // A file placed in the inbox, at `path`.
  void placed(const std::string& path);
  // `inbox` names the folder a file failure concerns, where there is one.
  void ended(const RunOutcome& outcome, const std::string& inbox, const std::string& fileTrouble);
  void refused(const std::string& inbox, const std::string& why);
  // Turned away at the door (the balancer's header, the page's upgrade),
  // before any start: the only line of the session, at err.
  void turnedAway(const std::string& reason, const std::string& why);
  // Ends before the run began: a door's caller whose terminal shows plain
  // text alone, told so in a line; a session whose terminal did not open.
  void endedWithoutAnsi();
  void notOpened(int exitStatus, const std::string& why);

  const Peer& peer() const { return peer_; }
  // "127.0.0.1:40000", "[::1]:40000", or "-".
  std::string peerText() const;

 private:
  std::string seconds() const;

  SessionLog& log_;
  std::string how_;
  Peer peer_;
  std::optional<std::string> via_;
  std::optional<std::string> board_;
  long long node_ = 0;
  std::function<std::string(const std::string& path)> roleOfFile_;
  std::optional<std::string> command_;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

// How a run's end reads in the log: finished, break, hung-up, ...
std::string_view endReason(EndCause cause);
