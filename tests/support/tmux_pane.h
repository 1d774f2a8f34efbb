#pragma once
// A detached tmux server of the test's own (its own socket), with one window
// running a command: the real terminal for end-to-end tests. Everything is
// polled with a timeout; the server is killed at the end.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Own namespace: other tests' helpers may use the same plain names.
namespace e2e {

class TmuxPane {
 public:
  static bool available();

  // Starts `command` (run by /bin/sh) in a window of cols x rows.
  TmuxPane(int cols, int rows, const std::string& command);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }

  // The pane as text, one line per row; with the attributes as SGR sequences
  // when `escapes`.
  std::string capture(bool escapes = false) const;
  // One row (1-based) of the pane as text.
  std::string row(int row) const;
  // A tmux format of the pane: "#{cursor_flag}", "#{pane_tty}", ...
  std::string format(const std::string& fmt) const;
  // Keys by tmux name ("Enter", "C-c", "Up").
  void keys(const std::vector<std::string>& names) const;
  // Text typed as it stands.
  void type(const std::string& text) const;
  void resize(int cols, int rows) const;
  void killPane() const;

  // Polls `done` until it holds or the patience runs out.
  static bool waitUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds patience = std::chrono::seconds(20));
  bool waitForText(const std::string& text) const;
  bool waitForRow(int row, const std::string& prefix) const;

 private:
  std::string tmux(const std::vector<std::string>& args, int* status = nullptr, bool quiet = false) const;

  std::string socket_;
  std::string socketPath_;
  bool started_ = false;
};

// Runs a program (no shell) and returns its standard output; its errors go
// to the test's unless `quiet`.
std::string runProgram(const std::vector<std::string>& argv, int* status = nullptr, bool quiet = false);
// A string as one single-quoted shell word.
std::string shellQuote(const std::string& text);

}  // namespace e2e
