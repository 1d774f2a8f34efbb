#pragma once
// The stand-in board with the built program as its door and an inbox of
// its own, as the door tests call it, and what it reports of each call.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "served_program.h"
#include "support/role_run.h"
#include "support/temp_directory.h"
#include "support/tmux_pane.h"

namespace net {

// The board's options; the defaults are the board's own.
struct BoardSetup {
  const char* name;
  std::string comm = "socket";       // socket, stdio or alternate
  std::string eol = "crlf";          // crlf or lf
  std::string file = "DOOR32.SYS";   // or door32.sys
  bool folder = false;               // the door is given the drop file's folder, not the file
  std::string after = "stay";        // stay or hangup
  std::string emulation = "1";
  std::string term = "pc3";
};

class DoorBoard {
 public:
  explicit DoorBoard(const BoardSetup& setup)
      : server_(
            [&](int port) {
              return std::vector<std::string>{ZANK_STANDIN_BOARD, "--port", std::to_string(port), "--dir", dir_.path(),
                                              "--comm", setup.comm, "--eol", setup.eol, "--name", setup.file,
                                              "--after", setup.after, "--emulation", setup.emulation, "--term",
                                              setup.term, "--", appBinary(), "--door32",
                                              setup.folder ? "{dir}" : "{drop}", "--inbox", inbox_.path()};
            },
            logs_.file("board.log")) {}

  // Whether it listens; why not, from its log, when it does not.
  ::testing::AssertionResult listening() const {
    if (server_.listening()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the board does not listen:\n" << log();
  }
  int port() const { return server_.port(); }
  const TempDirectory& inbox() const { return inbox_; }
  std::string log() const { return readFile(logs_.file("board.log")); }
  std::string report(int node = 1) const { return readFile(dir_.path() + "/node" + std::to_string(node) + "/report"); }
  std::string dropFile(const std::string& name, int node = 1) const {
    return readFile(dir_.path() + "/node" + std::to_string(node) + "/" + name);
  }
  bool reportShows(const std::string& text, int node = 1) const {
    return e2e::TmuxPane::waitUntil([&] { return report(node).find(text) != std::string::npos; });
  }
  // The door's process, once the board has started it.
  std::optional<pid_t> doorPid(int node = 1) const {
    std::optional<pid_t> pid;
    e2e::TmuxPane::waitUntil([&] {
      std::smatch found;
      const std::string text = report(node);
      if (std::regex_search(text, found, std::regex("door ([0-9]+)\n"))) pid = std::stoi(found[1]);
      return pid.has_value();
    });
    return pid;
  }
  // The socket as the board found it before the door and after it, and how
  // the door ended.
  void expectSocketAsBefore(const std::string& ended, int node = 1) const {
    ASSERT_TRUE(reportShows("ended", node)) << report(node);
    const std::string text = report(node);
    EXPECT_NE(text.find("before nonblock=0 nodelay=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("after nonblock=0 nodelay=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find(ended), std::string::npos) << text;
    EXPECT_EQ(text.find("read failed"), std::string::npos) << text;
  }

 private:
  // Declared before the server, so the board has stopped before they go.
  TempDirectory inbox_;
  TempDirectory dir_{"zank-board"};
  TempDirectory logs_{"zank-board-logs"};
  LoopbackServer server_;
};

}  // namespace net
