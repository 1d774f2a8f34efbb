/*
 * Turns the events of one session into log lines, and each placed application also into the
 * group's command. The peer, the balancer and the door's board are set before started, which puts
 * them on the start line. After it come ready, a line for each file placed, and one end line,
 * written by ended or by the method for the way the session stopped early. turnedAway is the
 * exception: serve reaches it before any start line.
 */
#include "service/session_report.h"

#include <filesystem>
#include <vector>

#include "service/application_notice.h"

namespace {

// The path is tidied as text only, so symbolic links stay unresolved: "in/./a.txt" under /srv
// becomes "/srv/in/a.txt". If the working directory cannot be had, the path is kept as given.
std::string absolutePath(const std::string& path) {
  std::error_code ignored;
  const auto absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute.lexically_normal().string();
}

std::string_view glyphsName(GlyphEncoding glyphs) { return glyphs == GlyphEncoding::Cp437 ? "cp437" : "utf8"; }

std::string_view colorsName(ColorDepth colors) {
  switch (colors) {
    case ColorDepth::Ansi16: return "16";
    case ColorDepth::Indexed256: return "256";
    case ColorDepth::TrueColor: return "24bit";
  }
  // Reached only by a value outside the enumerators above.
  return "16";
}

}  // namespace

// These words are what the log's readers match on. ended writes "failure" as its own literal, so a
// change to that word has to be made in both places.
std::string_view endReason(EndCause cause) {
  switch (cause) {
    case EndCause::Finished: return "finished";
    case EndCause::Break: return "break";
    case EndCause::HungUp: return "hung-up";
    case EndCause::IdleLimit: return "idle-limit";
    case EndCause::SessionLimit: return "session-limit";
    case EndCause::Signal: return "signal";
    case EndCause::Failure: return "failure";
  }
  return "finished";
}

SessionReport::SessionReport(SessionLog& log, std::string how, Peer peer)
    : log_(log), how_(std::move(how)), peer_(std::move(peer)) {}

std::string SessionReport::peerText() const {
  if (peer_.address == "-") return "-";
  // The front server tells an address alone.
  if (peer_.port == "-") return peer_.address;
  const bool v6 = peer_.address.find(':') != std::string::npos;
  return (v6 ? "[" + peer_.address + "]" : peer_.address) + ":" + peer_.port;
}

// Whole seconds, cut and not rounded: 59.9 gives "59". The steady clock keeps the count right when
// the system's time is changed.
std::string SessionReport::seconds() const {
  const auto spent = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since_);
  return std::to_string(spent.count());
}

void SessionReport::started() {
  std::vector<LogField> fields = {{"how", how_}, {"peer", peer_.address}, {"port", peer_.port}};
  if (via_) fields.push_back({"via", *via_});
  // A board that is set marks a door's session, even when its name is empty; the name is then
  // logged as "-".
  if (board_) {
    fields.push_back({"board", board_->empty() ? "-" : *board_});
    fields.push_back({"node", std::to_string(node_)});
  }
  log_.write(logLine("start", fields));
}

void SessionReport::ready(const SessionFacts& facts) {
  const auto& size = facts.windowSize;
  const std::string& type = facts.terminalType;
  // A door's terminal is the board's: its board and node tell it, not a type.
  std::vector<LogField> fields;
  if (!board_) fields.push_back({"term", type.empty() ? "-" : type});
  fields.push_back({"glyphs", std::string(glyphsName(facts.profile.glyphs))});
  if (!board_) fields.push_back({"colors", std::string(colorsName(facts.profile.colors))});
  // Columns come first, as in "80x24"; "-" stands for a size not known.
  fields.push_back({"size", size ? std::to_string(size->cols) + "x" + std::to_string(size->rows) : "-"});
  log_.write(logLine("ready", fields));
}

// The path is made absolute once, so that the role, the log line and the command all refer to the
// same name. The line is logged before the command is announced, so the placement is on record
// whatever the command does.
void SessionReport::placed(const std::string& path) {
  const std::string full = absolutePath(path);
  const std::string role = roleOfFile_ ? roleOfFile_(full) : "-";
  log_.write(logLine("application", {{"file", full}, {"role", role}, {"seconds", seconds()}}));
  if (command_) announceApplication(*command_, {full, role, peerText()}, &log_);
}

// A failure is logged as an error with the details to trace it: its number and location, the
// inbox, and the file's trouble. Other causes, hang-ups and limits among them, are ordinary news.
void SessionReport::ended(const RunOutcome& outcome, const std::string& inbox, const std::string& fileTrouble) {
  if (outcome.cause != EndCause::Failure) {
    log_.write(logLine("end", {{"reason", std::string(endReason(outcome.cause))},
                               {"status", std::to_string(outcome.exitStatus)},
                               {"seconds", seconds()}}));
    return;
  }
  log_.write(logLine("end", {{"reason", "failure"},
                             {"status", std::to_string(outcome.exitStatus)},
                             {"failure", std::to_string(outcome.failureNumber)},
                             {"location", std::to_string(outcome.location)},
                             {"path", inbox.empty() ? "-" : inbox},
                             {"error", fileTrouble.empty() ? "-" : fileTrouble},
                             {"seconds", seconds()}}),
             Priority::Err);
}

void SessionReport::refused(const std::string& inbox, const std::string& why) {
  // The literal must stay equal to kInboxClosedExitStatus, which serveLogged returns right after
  // this call.
  log_.write(logLine("end", {{"reason", "refused"}, {"status", "75"}, {"inbox", inbox}, {"error", why}}), Priority::Err);
}

// No start line precedes this one, so it names the way in and the peer itself. The status matches
// the 1 that passProxyDoor and passWebDoor return.
void SessionReport::turnedAway(const std::string& reason, const std::string& why) {
  log_.write(logLine("end", {{"how", how_},
                             {"reason", reason},
                             {"status", "1"},
                             {"peer", peer_.address},
                             {"port", peer_.port},
                             {"error", why}}),
             Priority::Err);
}

// Logged as news with status 0, which serveLogged then returns: the caller was told plainly, and
// nothing failed.
void SessionReport::endedWithoutAnsi() {
  log_.write(logLine("end", {{"reason", "no-ansi"}, {"status", "0"}, {"seconds", seconds()}}));
}

// Comes after the start line, which already holds the peer, so only the status, the reason and the
// time are added.
void SessionReport::notOpened(int exitStatus, const std::string& why) {
  log_.write(logLine("end", {{"reason", "cannot-start"},
                             {"status", std::to_string(exitStatus)},
                             {"error", why},
                             {"seconds", seconds()}}),
             Priority::Err);
}
