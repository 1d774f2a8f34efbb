// A small program on the real terminal layer for the end-to-end tests: it
// runs a console script in the terminal it was started in, and tells the
// test its process id and exit status through files.
//
//   terminal_driver [--pid FILE] [--status FILE] [--dir DIR] [--own-group] MODE
//
// MODE editor: a screen with rows 1, 24 and 25 marked, an unfinished output
//   file, then answers read at row 5 and shown at row 7 (text) and row 8
//   (bytes in hex) until "quit" (commits the file, normal end) or "fail" (a
//   failure). MODE keys: every key's value in hex at row 3, the count at row
//   4, until "q"; the menus' idle wait between keys. MODE colors: the 16
//   colours, the 8 backgrounds, every glyph and a blinking cell, then one key.
// --own-group runs the script in its own process group in the foreground,
// under a parent that waits without taking the terminal back, so stop and
// continue signals act as they do on a job.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/output_file.h"
#include "console/run.h"
#include "terminal/terminal_profile.h"
#include "service/sessions.h"
#include "session/session.h"
#include "support/hex_bytes.h"

namespace {

// Written aside and renamed, so the test never reads a record half written.
void record(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  const std::string part = path + ".part";
  std::ofstream(part) << text << "\n";
  std::rename(part.c_str(), path.c_str());
}

void blankRow(Console& console, int row) {
  console.moveTo(row, 1);
  console.write(std::string(79, ' '));
}

void editor(Console& console, OutputFile& file) {
  console.setTextMode();
  console.setColor(15, 1);
  console.clear();
  console.setColor(14, 4);
  console.moveTo(1, 1);
  console.writeLine("DRIVER READY");
  console.setColor(10, 0);
  console.moveTo(24, 1);
  console.write("ROW24");
  console.moveTo(25, 1);
  console.write("ROW25");
  file.create("ZANK-APP.TST");
  file.writeText("unfinished");
  file.endLine();
  for (int round = 1;; ++round) {
    console.setColor(7, 0);
    blankRow(console, 5);
    console.moveTo(5, 1);
    console.write("> ");
    const std::string answer = console.readAnswer();
    console.setColor(11, 0);
    blankRow(console, 7);
    console.moveTo(7, 1);
    console.write("GOT " + std::to_string(round) + " [" + answer + "]");
    blankRow(console, 8);
    console.moveTo(8, 1);
    console.write("HEX " + hex(answer));
    if (answer == "quit") {
      file.commit();
      console.moveTo(10, 1);
      console.write("BYE");
      endRun();
    }
    if (answer == "fail") console.moveTo(26, 1);
  }
}

void keyLog(Console& console) {
  console.setColor(7, 0);
  console.clear();
  console.moveTo(1, 1);
  console.write("KEYS READY");
  for (int count = 1;; ++count) {
    console.idleUntilKey();
    const std::string key = console.pollKey();
    blankRow(console, 3);
    console.moveTo(3, 1);
    console.write("KEY " + hex(key));
    blankRow(console, 4);
    console.moveTo(4, 1);
    console.write("COUNT " + std::to_string(count));
    if (key == "q") endRun();
  }
}

void colors(Console& console) {
  console.setColor(7, 0);
  console.clear();
  console.moveTo(1, 1);
  console.write("COLORS READY");
  for (int fg = 0; fg < 16; ++fg) {
    console.setColor(fg, fg == 0 ? 7 : 0);
    console.moveTo(2, 1 + fg);
    console.write(std::string(1, static_cast<char>('A' + fg)));
  }
  for (int bg = 0; bg < 8; ++bg) {
    console.setColor(7, bg);
    console.moveTo(3, 1 + bg);
    console.write(" ");
  }
  console.setColor(7, 0);
  for (int glyph = 0; glyph < 256; ++glyph) {
    console.moveTo(5 + glyph / 64, 1 + glyph % 64);
    console.put(std::string(1, static_cast<char>(glyph)));
  }
  console.setColor(12 + 16, 0);
  console.moveTo(10, 1);
  console.write("BLINK");
  console.waitKeys(1);
}

int runScript(const std::string& mode, const std::string& dir, const std::string& statusFile) {
  std::string error;
  auto terminal = openProcessTerminal(error);
  if (!terminal) {
    std::fprintf(stderr, "terminal_driver: %s\n", error.c_str());
    return 1;
  }
  Console console(*terminal);
  OutputFile file(dir);
  const int status = runToEnd(console, file, [&] {
    if (mode == "editor") editor(console, file);
    if (mode == "keys") keyLog(console);
    if (mode == "colors") colors(console);
    endRun();
  });
  record(statusFile, std::to_string(status));
  return status;
}

// The script in its own foreground process group; this process only waits.
int inOwnGroup(const std::string& mode, const std::string& dir, const std::string& statusFile,
               const std::string& pidFile) {
  int ready[2];
  if (pipe(ready) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    setpgid(0, 0);
    close(ready[1]);
    char byte;
    while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    record(pidFile, std::to_string(getpid()));
    _exit(runScript(mode, dir, statusFile));
  }
  setpgid(child, child);
  std::signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDIN_FILENO, child);
  close(ready[0]);
  close(ready[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pidFile, statusFile, dir = ".", mode;
  bool ownGroup = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pid" && i + 1 < argc) {
      pidFile = argv[++i];
    } else if (arg == "--status" && i + 1 < argc) {
      statusFile = argv[++i];
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--own-group") {
      ownGroup = true;
    } else {
      mode = arg;
    }
  }
  if (mode != "editor" && mode != "keys" && mode != "colors") {
    std::fprintf(stderr,
                 "usage: terminal_driver [--pid FILE] [--status FILE] [--dir DIR] [--own-group] "
                 "editor|keys|colors\n");
    return 2;
  }
  if (ownGroup) return inOwnGroup(mode, dir, statusFile, pidFile);
  record(pidFile, std::to_string(getpid()));
  return runScript(mode, dir, statusFile);
}
