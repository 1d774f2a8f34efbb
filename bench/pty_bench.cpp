// The built program in a pseudo-terminal, measured: bytes written against
// the least that could show the same frames (as TERM=xterm, xterm-256color
// and tmux see it), start-up and key echo times beside a minimal raw-mode
// echo program, system calls, CPU time while idle, resident memory over
// many trips through the menus, and over telnet the time from connecting to
// the title's first complete frame beside socat serving a trivial program.
// Every key is sent only once the terminal shows the frame the program's
// own model waits with, so the run is the same each time and the renderer
// is checked on the way. Prints figures; asserts nothing about them.
//
// Usage: pty_bench <zank-app> <raw_echo>

#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "reference_run.h"
#include "shown_frame.h"
#include "support/load_run.h"
#include "support/pty_process.h"
#include "support/temp_directory.h"
#include "telnet_title.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

// The blink left to the terminal (in xterm the program would blink the dots
// itself): every frame is then the model's whatever the time, and the
// figures compare with earlier runs.
const std::vector<std::string> kEnvironment = {"TERM=xterm", "ZANK_APP_BLINK=terminal", "LC_ALL=C.UTF-8",
                                               "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
// The same, as inside tmux: a terminal that erases in the colour set.
std::vector<std::string> erasingInColourSet() {
  std::vector<std::string> environment = kEnvironment;
  environment.push_back("TMUX=/tmp/zank-bench-none,1,0");
  return environment;
}
// The same with another TERM.
std::vector<std::string> withTerm(const std::string& term) {
  std::vector<std::string> environment = kEnvironment;
  environment.front() = "TERM=" + term;
  return environment;
}
// The same with the colour depth set: nothing is asked.
std::vector<std::string> withColors(std::vector<std::string> environment, const std::string& colors) {
  environment.push_back("ZANK_APP_COLORS=" + colors);
  return environment;
}

// What xterm answers the start-up questions: the 24-bit colour read back,
// its identity, its attributes.
const std::string kXtermAnswers = "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;18;21;22c";

const std::vector<std::string> kArtistAnswers = {"Pixel Wrangler", "Dana Example",         "Lakeview, OR", "555",
                                                 "555-0142",       "to draw for the pack", "none"};

// Indices into the fixed script.
constexpr std::size_t kMainMenu = 1;  // the main menu after the title's prompt
std::size_t formStart = 0;            // the first key of the first answer

// Title prompt, about and back, role menu, Esc, role menu again, the
// artist's form with an answer in every row, its prompt, the upload notice,
// the credits.
std::vector<Step> fixedScript() {
  using namespace steps;
  std::vector<Step> script = {enter(), enter(), enter(), right(), enter(), esc(),
                              right(), enter(), down(),  down(),  down(),  enter()};
  formStart = script.size();
  for (const std::string& answer : kArtistAnswers) {
    for (const Step& step : typed(answer)) script.push_back(step);
    script.push_back(enter());
  }
  script.push_back(enter());  // the form's prompt
  script.push_back(enter());  // the upload notice's prompt
  return script;
}

// A fresh directory, removed at its end or, after a failure, at exit.
struct TempDir : TempDirectory {
  TempDir() : TempDirectory("zank-bench", Removal::AlsoAtExit) {}
};

[[noreturn]] void giveUp(const PtyProcess& process, const Screen* expected, const std::string& what) {
  std::fprintf(stderr, "pty_bench: %s\n", what.c_str());
  if (expected != nullptr) {
    for (int row = 1; row <= kRows; ++row) {
      std::string line;
      for (int col = 1; col <= kCols; ++col)
        line += visibleCell(pcCell(process.screen(), row, col)) == visibleCell(expected->at(row, col)) ? ' ' : '^';
      if (line.find('^') == std::string::npos) continue;
      std::fprintf(stderr, "row %2d shown: %s\n       diff:  %s\n", row, process.screen().rowText(row).c_str(),
                   line.c_str());
    }
    std::fprintf(stderr, "cursor shown %d at %d,%d; expected %d at %d,%d\n", process.screen().cursorVisible(),
                 process.screen().row(), process.screen().col(), expected->cursorShown(), expected->row(),
                 expected->visibleCol());
  }
  std::exit(1);
}

void waitFrame(PtyProcess& process, const Screen& frame, const std::string& what) {
  if (!process.readUntil([&] { return shows(process.screen(), frame); })) giveUp(process, &frame, what);
}

// Sends steps [from, to), each once the frame it waits with is shown; ends
// with frame `to` shown.
void drive(PtyProcess& process, const Reference& reference, const std::vector<Step>& script, std::size_t from,
           std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    waitFrame(process, reference.frames[i], "frame " + std::to_string(i) + " not shown");
    process.send(script[i].bytes);
  }
  if (to < reference.frames.size()) waitFrame(process, reference.frames[to], "frame " + std::to_string(to));
}

PtyProcess startApp(const std::string& app, const TempDir& dir) { return PtyProcess({app}, kEnvironment, dir.path()); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

struct Bytes {
  std::size_t written = 0, bound = 0, visibleBound = 0;
  double ratio() const { return bound == 0 ? 0 : static_cast<double>(written) / static_cast<double>(bound); }
  double visibleRatio() const {
    return visibleBound == 0 ? 0 : static_cast<double>(written) / static_cast<double>(visibleBound);
  }
};

// The bytes of a whole run and the clears of the whole screen among them.
struct RunBytes {
  std::size_t written = 0;
  int clears = 0;
};

// As the terminal does: `answers` sent the moment the start-up questions
// have come.
void answerWhenAsked(PtyProcess& process, const std::string& answers) {
  if (!process.readUntil([&] { return process.output().find("\x1b[c") != std::string::npos; })) {
    giveUp(process, nullptr, "the start-up questions never came");
  }
  process.send(answers);
}

// Figure 1: the whole scripted run, its bytes beside the bound; split into
// whole screens and small updates (a key's echo, a highlight moved). The
// terminal gives `answers` to the start-up questions, where there are any.
RunBytes bytesFigure(const std::string& app, const Reference& reference, const std::vector<Step>& script,
                     const std::vector<std::string>& environment, const char* terminal,
                     const std::string& answers = {}) {
  TempDir dir;
  PtyOptions options;
  options.keepOutput = true;
  PtyProcess process({app}, environment, dir.path(), options);
  std::printf("- %s:\n", terminal);
  if (!answers.empty()) answerWhenAsked(process, answers);
  Bytes total, screens, small;
  std::size_t before = 0;
  long peakKb = 0;
  const Screen blank;
  for (std::size_t i = 0; i <= script.size(); ++i) {
    const bool last = i == script.size();
    const Screen& frame = last ? reference.last : reference.frames[i];
    if (last) {
      const int status = process.wait();
      if (status != 0) giveUp(process, nullptr, "the scripted run ended with status " + std::to_string(status));
      // Handed back: the cursor shown where the model left it.
      const VtScreen& shown = process.screen();
      if (!sameCellsShown(shown, frame) || !shown.cursorVisible() || shown.row() != frame.row() ||
          shown.col() != frame.visibleCol()) {
        giveUp(process, &frame, "the last screen differs");
      }
    } else {
      waitFrame(process, frame, "frame " + std::to_string(i) + " of the scripted run");
    }
    const Screen& previous = i == 0 ? blank : reference.frames[i - 1];
    const Bytes step{process.bytesRead() - before, changedGlyphBytes(previous, frame),
                     changedGlyphBytes(previous, frame, true)};
    before = process.bytesRead();
    Bytes& kind = step.bound > 200 ? screens : small;
    for (Bytes* b : {&total, &kind}) {
      b->written += step.written, b->bound += step.bound, b->visibleBound += step.visibleBound;
    }
    if (i + 1 == script.size()) peakKb = processFigures(process.pid()).peakKb;
    if (!last) process.send(script[i].bytes);
  }
  std::printf("  - peak resident memory (VmHWM) before the last key: %ld KiB\n", peakKb);
  const VtScreen::Tally& t = process.screen().tally();
  std::printf("  - frames: %zu, unknown sequences or glyphs seen: %zu\n", script.size() + 1,
              process.screen().unknown());
  std::printf(
      "  - where the bytes went: glyphs that changed a cell %zu, glyphs rewritten over an identical cell %zu, "
      "colours (SGR) %zu, cursor moves %zu, erase %zu, cursor shown/hidden and autowrap %zu, other %zu\n",
      t.glyphBytes, t.sameGlyphBytes, t.sgrBytes, t.moveBytes, t.eraseBytes, t.cursorModeBytes, t.otherBytes);
  std::printf("  - **bytes written: %zu, lower bound: %zu, ratio %.2f** (aim: at most 1.5)\n", total.written,
              total.bound, total.ratio());
  std::printf("  - whole screens (bound > 200 bytes): %zu bytes for %zu, ratio %.2f\n", screens.written, screens.bound,
              screens.ratio());
  std::printf("  - small updates (echo, highlight): %zu bytes for %zu, ratio %.2f\n", small.written, small.bound,
              small.ratio());
  std::printf("  - **counting only the changes that show (a blank's foreground does not): bound %zu, ratio %.2f**\n",
              total.visibleBound, total.visibleRatio());
  RunBytes run{total.written, 0};
  const std::string& output = process.output();
  for (auto at = output.find("\x1b[2J"); at != std::string::npos; at = output.find("\x1b[2J", at + 1)) ++run.clears;
  return run;
}

// Figure 1b: the run on a terminal that answers as xterm, after the first
// frame went out in what TERM alone says, beside the same run started on
// the colours the answer proves.
void lateAnswerFigure(const std::string& app, const Reference& reference, const std::vector<Step>& script,
                      const std::string& term) {
  const std::string answered = "TERM=" + term + ", answering as xterm";
  const std::string started = "TERM=" + term + " with ZANK_APP_COLORS=24bit (the answer's colours from the start)";
  const RunBytes late = bytesFigure(app, reference, script, withTerm(term), answered.c_str(), kXtermAnswers);
  const RunBytes first = bytesFigure(app, reference, script, withColors(withTerm(term), "24bit"), started.c_str());
  std::printf(
      "- **TERM=%s answered late: %zu bytes beside %zu started on its answer's colours, ratio %.2f** (aim: at most "
      "1.05); clears of the whole screen %d and %d\n",
      term.c_str(), late.written, first.written,
      static_cast<double>(late.written) / static_cast<double>(first.written), late.clears, first.clears);
}

// Figure 2a: process start to the first screen fully shown, on a terminal
// that answers the start-up questions as xterm does (the first frame waits
// for the answer: its round trip is part of the time), beside the floor;
// then on one that answers nothing, where the first frame waits out its
// patience.
void startFigure(const std::string& app, const std::string& floor, const Reference& reference) {
  constexpr int kRuns = 20;
  std::vector<double> appTimes, floorTimes;
  for (int run = 0; run < kRuns; ++run) {
    TempDir dir;
    {
      PtyOptions options;
      options.keepOutput = true;  // where the questions are looked for
      PtyProcess process({app}, kEnvironment, dir.path(), options);
      answerWhenAsked(process, kXtermAnswers);
      waitFrame(process, reference.frames[0], "title screen at start");
      appTimes.push_back(Micros(Clock::now() - process.started()).count());
      process.stop();
    }
    PtyProcess echo({floor}, kEnvironment, dir.path());
    if (!echo.readUntil([&] { return echo.screen().rowText(1).rfind("ready", 0) == 0; })) {
      giveUp(echo, nullptr, "the echo program shows nothing");
    }
    floorTimes.push_back(Micros(Clock::now() - echo.started()).count());
    echo.stop();
  }
  const double app50 = percentile(appTimes, 0.5), floor50 = percentile(floorTimes, 0.5);
  std::printf(
      "- **start to title screen shown, the questions answered as xterm does: median %.0f us (min %.0f, max %.0f); "
      "floor %.0f us; ratio %.1f**\n",
      app50, percentile(appTimes, 0), percentile(appTimes, 1), floor50, app50 / floor50);
  std::vector<double> silentTimes;
  for (int run = 0; run < kRuns / 2; ++run) {
    TempDir dir;
    PtyProcess process = startApp(app, dir);
    waitFrame(process, reference.frames[0], "title screen at start, nothing answered");
    silentTimes.push_back(Micros(Clock::now() - process.started()).count());
    process.stop();
  }
  std::printf("- start to title screen shown on a terminal that answers nothing: median %.0f us (min %.0f, max %.0f)\n",
              percentile(silentTimes, 0.5), percentile(silentTimes, 0), percentile(silentTimes, 1));
}

// One side of the echo figure: a program in its own pseudo-terminal, the
// place its echo shows at, and the times taken.
struct EchoSide {
  PtyProcess& process;
  int row, col;
  std::vector<double> times;
};

// A letter or a Backspace written until its echo shows: the letter at the
// place and the cursor after it, or the place blank and the cursor on it.
void timeKey(EchoSide& side, bool letter, const char* who) {
  const auto sent = Clock::now();
  side.process.send(letter ? "x" : "\x7f");
  const bool shown = side.process.readUntil([&] {
    const VtScreen& s = side.process.screen();
    return s.at(side.row, side.col).glyph == (letter ? 'x' : ' ') && s.row() == side.row &&
           s.col() == (letter ? side.col + 1 : side.col);
  });
  if (!shown) giveUp(side.process, nullptr, std::string("no echo from ") + who);
  side.times.push_back(Micros(Clock::now() - sent).count());
}

// Figure 2b: a key written to the terminal until its echo shows, at the
// line editor: a letter, then Backspace, over and over. The floor takes the
// same keys and shows them alike; one key to the program, then one to the
// floor, in turn, so that whatever the machine does meanwhile falls on both.
void echoFigure(const std::string& app, const std::string& floor, const Reference& reference,
                const std::vector<Step>& script) {
  constexpr int kKeys = 240;
  TempDir dir;
  PtyProcess process = startApp(app, dir);
  drive(process, reference, script, 0, formStart);
  PtyProcess echo({floor}, kEnvironment, dir.path());
  if (!echo.readUntil([&] { return echo.screen().rowText(1).rfind("ready", 0) == 0; })) {
    giveUp(echo, nullptr, "the echo program shows nothing");
  }
  EchoSide program{process, reference.frames[formStart].row(), reference.frames[formStart].col(), {}};
  EchoSide raw{echo, 1, 6, {}};  // just after "ready"
  for (int k = 0; k < kKeys; ++k) {
    const bool letter = k % 2 == 0;
    timeKey(program, letter, "the program");
    timeKey(raw, letter, "the floor");
  }
  process.stop();
  echo.stop();
  const double app50 = percentile(program.times, 0.5), app99 = percentile(program.times, 0.99);
  const double floor50 = percentile(raw.times, 0.5), floor99 = percentile(raw.times, 0.99);
  std::printf(
      "- **key to echo shown (%d keys each, interleaved): median %.0f us, 99th percentile %.0f us; floor %.0f us "
      "and %.0f us; ratios %.1f and %.1f**\n",
      kKeys, app50, app99, floor50, floor99, app50 / floor50, app99 / floor99);
}

constexpr std::size_t kPasteLength = 255;
std::string pasteText() {
  std::string text;
  for (std::size_t i = 0; i < kPasteLength; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// Whether the paste at the line editor that waits at (row, col) shows whole,
// the cursor after it.
bool pasteShown(const VtScreen& s, int row, int col) {
  const int end = col - 1 + static_cast<int>(kPasteLength);
  const int lastRow = row + (end - 1) / kCols, lastCol = (end - 1) % kCols + 1;
  return s.at(lastRow, lastCol).glyph == static_cast<std::uint8_t>(pasteText().back()) &&
         s.row() == row + end / kCols && s.col() == end % kCols + 1;
}

// Figure 2c: a 255-byte paste at the line editor until all of it shows; Esc
// then erases it for the next.
void pasteFigure(const std::string& app, const Reference& reference, const std::vector<Step>& script) {
  constexpr int kPastes = 40;
  TempDir dir;
  std::vector<double> times;
  PtyProcess process = startApp(app, dir);
  drive(process, reference, script, 0, formStart);
  const int row = reference.frames[formStart].row(), col = reference.frames[formStart].col();
  for (int k = 0; k < kPastes; ++k) {
    const auto sent = Clock::now();
    process.send(pasteText());
    if (!process.readUntil([&] { return pasteShown(process.screen(), row, col); })) {
      giveUp(process, nullptr, "no paste shown");
    }
    times.push_back(Micros(Clock::now() - sent).count());
    process.send("\x1b");  // erased again: the cursor back where the answer starts
    if (!process.readUntil([&] {
          const VtScreen& s = process.screen();
          return s.row() == row && s.col() == col && s.at(row, col).glyph == ' ';
        })) {
      giveUp(process, nullptr, "the paste not erased");
    }
  }
  process.stop();
  std::printf("- **255-byte paste to all of it shown (%d pastes): median %.0f us, 99th percentile %.0f us**\n", kPastes,
              percentile(times, 0.5), percentile(times, 0.99));
}

// Where the cursor stands `offset` glyphs into an answer that starts at
// (row, col), the line editor wrapping at the last column.
std::pair<int, int> placeAfter(int row, int col, int offset) {
  const int end = col - 1 + offset;
  return {row + end / kCols, end % kCols + 1};
}

// Figure 2d: system calls, from strace's record of one run: from the start
// to the first sleep for a key (the title's prompt); from the read of a
// 255-byte paste at the line editor to the next sleep; and for single keys
// typed at the line editor, each sent once the one before shows, the calls
// from the wake for it to the next sleep.
void syscallFigure(const std::string& app, const Reference& reference, const std::vector<Step>& script) {
  if (access("/usr/bin/strace", X_OK) != 0) {
    std::printf("- system calls: strace is not installed, not measured\n");
    return;
  }
  constexpr int kKeys = 20;
  TempDir dir;
  const std::string record = dir.path() + "/strace.txt";
  {
    PtyProcess process({"/usr/bin/strace", "-qq", "-o", record, app}, kEnvironment, dir.path());
    // Traced, a program that took a key sent the moment its frame showed as
    // pending (as builds before the draw-when-empty change did) would lose
    // it: a pause after each frame keeps the older build measurable.
    for (std::size_t i = 0; i < formStart; ++i) {
      waitFrame(process, reference.frames[i], "traced frame " + std::to_string(i));
      process.readFor(std::chrono::milliseconds(50));
      process.send(script[i].bytes);
    }
    waitFrame(process, reference.frames[formStart], "traced form");
    const int row = reference.frames[formStart].row(), col = reference.frames[formStart].col();
    process.send(pasteText());
    if (!process.readUntil([&] { return pasteShown(process.screen(), row, col); })) {
      giveUp(process, nullptr, "no paste shown");
    }
    process.send("\x1b");  // erased again: the cursor back where the answer starts
    if (!process.readUntil([&] {
          const VtScreen& s = process.screen();
          return s.row() == row && s.col() == col && s.at(row, col).glyph == ' ';
        })) {
      giveUp(process, nullptr, "the traced paste not erased");
    }
    for (int k = 0; k < kKeys; ++k) {
      const char letter = static_cast<char>('a' + k);
      const auto [glyphRow, glyphCol] = placeAfter(row, col, k);
      const auto [cursorRow, cursorCol] = placeAfter(row, col, k + 1);
      process.send(std::string(1, letter));
      if (!process.readUntil([&] {
            const VtScreen& s = process.screen();
            return s.at(glyphRow, glyphCol).glyph == static_cast<std::uint8_t>(letter) && s.row() == cursorRow &&
                   s.col() == cursorCol;
          })) {
        giveUp(process, nullptr, "no echo of traced key " + std::to_string(k));
      }
    }
    process.send("\x03");  // the break key ends the run
    process.wait();
  }
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto sleeps = [](const std::string& line) {
    return line.rfind("poll(", 0) == 0 && line.find("], 2, -1)") != std::string::npos;
  };
  auto writes = [](const std::string& line) { return line.rfind("write(1,", 0) == 0; };
  std::size_t start = 0;
  while (start < lines.size() && !sleeps(lines[start])) ++start;
  std::size_t paste = 0;
  while (paste < lines.size() && !(lines[paste].rfind("read(0,", 0) == 0 && lines[paste].ends_with("= 255"))) ++paste;
  std::size_t pasteEnd = paste;
  std::size_t pasteWrites = 0;
  while (pasteEnd < lines.size() && !sleeps(lines[pasteEnd])) pasteWrites += writes(lines[pasteEnd++]);
  // Each key: from the sleep it wakes (counted) to the next sleep.
  std::size_t keyCalls = 0, keyWrites = 0, keysFound = 0, at = pasteEnd;
  std::string firstKey;  // the calls of the first key, by name
  for (int k = 0; k < kKeys; ++k) {
    const std::string read = std::string("read(0, \"") + static_cast<char>('a' + k) + "\"";
    while (at < lines.size() && !(lines[at].rfind(read, 0) == 0 && lines[at].ends_with("= 1"))) ++at;
    if (at == lines.size()) break;
    std::size_t wake = at;
    while (wake > 0 && !sleeps(lines[wake])) --wake;
    std::size_t next = at;
    while (next < lines.size() && !sleeps(lines[next])) keyWrites += writes(lines[next++]);
    for (std::size_t i = wake; k == 0 && i < next; ++i) {
      if (!firstKey.empty()) firstKey += ' ';
      firstKey.append(lines[i], 0, lines[i].find('('));
    }
    keyCalls += next - wake;
    ++keysFound;
    at = next;
  }
  std::printf(
      "- **system calls: start to the first sleep %zu; a 255-byte paste at the line editor %zu (%zu writes)**\n",
      start, pasteEnd - paste, pasteWrites);
  if (keysFound == 0) {
    std::printf("- system calls per key: no key's read found in the record\n");
    return;
  }
  std::printf(
      "- **system calls per key at the line editor (%zu single keys, each once the one before showed): %.1f, "
      "from the wake to the next sleep (%.1f writes; the first: %s)**\n",
      keysFound, static_cast<double>(keyCalls) / static_cast<double>(keysFound),
      static_cast<double>(keyWrites) / static_cast<double>(keysFound), firstKey.c_str());
}

// socat on a loopback port running `command` for each connection as the
// deployment does (EXEC with nofork: the program on the socket itself).
net::LoopbackServer socatServing(const std::string& command) {
  return net::LoopbackServer([command](int port) {
    return std::vector<std::string>{"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                                    "EXEC:" + command + ",nofork"};
  });
}

// One connection as a terminal client makes it: type xterm-256color, 80x25,
// the cursor's place reported when asked (the encoding probe); the time from
// connecting until the screen equals the title's model, and the bytes that
// came until then. None when it did not come.
std::optional<std::pair<double, std::string>> telnetTitle(int port, const Screen& title) {
  const auto started = Clock::now();
  const int fd = bench::connectLoopback(port);
  if (fd < 0) return std::nullopt;
  bench::Exchange exchange;
  const auto titleShown = [&](const VtScreen& screen, const bench::Exchange&) { return shows(screen, title); };
  const bool shown = bench::readAsTerminal(fd, "xterm-256color", exchange, titleShown);
  const double micros = Micros(Clock::now() - started).count();
  close(fd);
  if (!shown) return std::nullopt;
  return std::make_pair(micros, exchange.received);
}


// The floor: the time from connecting until `size` bytes have come.
std::optional<double> floorBytes(int port, std::size_t size) {
  const auto started = Clock::now();
  const int fd = bench::connectLoopback(port);
  if (fd < 0) return std::nullopt;
  std::size_t got = 0;
  const bool all = bench::readSocketUntil(fd, [&](std::string_view bytes) { return (got += bytes.size()) >= size; });
  const double micros = Micros(Clock::now() - started).count();
  close(fd);
  if (!all) return std::nullopt;
  return micros;
}

// The sessions of `program` all gone (at most 2 s), so the next run starts
// alone.
void sessionsGone(const std::string& program) {
  for (int wait = 0; wait < 200 && !net::processesOf(program).empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Figure 2e: over telnet, connecting to the title's first complete frame,
// beside socat running `cat` of a file of the same bytes (written at once).
void telnetFrameFigure(const std::string& app, const Reference& reference) {
  if (!net::commandAvailable("socat")) {
    std::printf("- connect to the title over telnet: socat is not installed, not measured\n");
    return;
  }
  constexpr int kRuns = 20;
  const std::string program = fs::canonical(app).string();
  TempDir dir;
  auto server = socatServing(program + " --telnet --inbox " + dir.path());
  if (!server.listening()) {
    std::printf("- connect to the title over telnet: socat does not listen, not measured\n");
    return;
  }
  // One run first, warming the caches and giving the bytes the floor sends.
  const auto first = telnetTitle(server.port(), reference.frames[0]);
  sessionsGone(program);
  if (!first) {
    std::printf("- connect to the title over telnet: the title did not show, not measured\n");
    return;
  }
  const std::string file = dir.path() + "/title.bytes";
  std::ofstream(file, std::ios::binary) << first->second;
  auto floorServer = socatServing("/bin/cat " + file);
  if (!floorServer.listening() || !floorBytes(floorServer.port(), first->second.size())) {
    std::printf("- connect to the title over telnet: the floor's socat does not serve, not measured\n");
    return;
  }
  std::vector<double> appTimes, floorTimes;
  for (int run = 0; run < kRuns; ++run) {
    const auto title = telnetTitle(server.port(), reference.frames[0]);
    sessionsGone(program);
    const auto floor = floorBytes(floorServer.port(), first->second.size());
    if (!title || !floor) {
      std::printf("- connect to the title over telnet: run %d did not finish, not measured\n", run);
      return;
    }
    appTimes.push_back(title->first);
    floorTimes.push_back(*floor);
  }
  const double app50 = percentile(appTimes, 0.5), floor50 = percentile(floorTimes, 0.5);
  std::printf(
      "- **connect to the title's first complete frame over telnet (socat, xterm-256color 80x25, %zu bytes): "
      "median %.0f us (min %.0f, max %.0f); floor (socat EXEC cat, the same bytes at once) %.0f us (min %.0f, "
      "max %.0f); ratio %.1f**\n",
      first->second.size(), app50, percentile(appTimes, 0), percentile(appTimes, 1), floor50,
      percentile(floorTimes, 0), percentile(floorTimes, 1), app50 / floor50);
}

// Figure 3: CPU time over 10 seconds of waiting, and bytes written meanwhile.
void idleFigure(const std::string& app, const Reference& reference, const std::vector<Step>& script) {
  TempDir dir;
  PtyProcess process = startApp(app, dir);
  const long tick = sysconf(_SC_CLK_TCK);
  auto idle = [&](const char* where) {
    const ProcessFigures before = processFigures(process.pid());
    const std::size_t bytes = process.bytesRead();
    process.readFor(std::chrono::seconds(10));
    const ProcessFigures after = processFigures(process.pid());
    std::printf("- **idle 10 s %s: %ld ticks** (of 1/%ld s), %zu bytes written (aim: 0 ticks)\n", where,
                after.cpuTicks - before.cpuTicks, tick, process.bytesRead() - bytes);
  };
  waitFrame(process, reference.frames[0], "title screen");
  idle("at the title's key prompt");
  drive(process, reference, script, 0, kMainMenu);
  idle("at the main menu");
  drive(process, reference, script, kMainMenu, formStart);
  idle("in the line editor");
  process.stop();
}

// Figure 4: resident memory over a thousand trips to the about screen and
// back, then a thousand into the role menu and back with Esc. Its own
// script, so every frame on the way is known (a screen cleared after the
// role menu has blanks in other colours than one cleared after the about
// screen).
void memoryFigure(const std::string& app) {
  using namespace steps;
  constexpr int kTrips = 1000;
  std::vector<Step> script = {enter()};
  std::vector<std::pair<std::size_t, std::string>> marks;  // sample before this step
  auto mark = [&](const std::string& what) { marks.emplace_back(script.size(), what); };
  mark("at the main menu");
  for (int trip = 1; trip <= kTrips; ++trip) {
    script.insert(script.end(), {enter(), enter()});
    if (trip == 1 || trip == 10 || trip == 100 || trip == kTrips) mark(std::to_string(trip) + " about trips");
  }
  for (int trip = 1; trip <= kTrips; ++trip) {
    script.insert(script.end(), {right(), enter(), esc()});
    if (trip == 1 || trip == 10 || trip == 100 || trip == kTrips) mark(std::to_string(trip) + " role menu trips");
  }
  script.insert(script.end(), {Step{keys::Left, "\x1b[D"}, enter()});  // Exit, then the credits
  TempDir referenceDir, dir;
  const Reference reference = referenceRun(script, referenceDir.path());
  if (reference.exitStatus != 0 || reference.frames.size() != script.size()) {
    giveUp(PtyProcess({"/bin/true"}, kEnvironment, dir.path()), nullptr, "the trips do not fit the program");
  }
  PtyProcess process = startApp(app, dir);
  std::string line;
  std::size_t next = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    waitFrame(process, reference.frames[i], "frame " + std::to_string(i) + " of the trips");
    if (next < marks.size() && marks[next].first == i) {
      line += (line.empty() ? " " : "; ") + marks[next++].second + ": " +
              std::to_string(processFigures(process.pid()).residentKb);
    }
    if (i + 1 == script.size()) {
      std::printf("- **resident memory in KiB%s; peak (VmHWM) %ld**\n", line.c_str(),
                  processFigures(process.pid()).peakKb);
    }
    process.send(script[i].bytes);
  }
  const int status = process.wait();
  if (status != 0) giveUp(process, nullptr, "the trips ended with status " + std::to_string(status));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pty_bench <zank-app> <raw_echo>\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The sessions socat starts take it from here.
  setenv("ZANK_APP_BLINK", "terminal", 1);
  const std::string app = fs::absolute(argv[1]).string(), floor = fs::absolute(argv[2]).string();
  const std::vector<Step> script = fixedScript();
  TempDir referenceDir;
  const Reference reference = referenceRun(script, referenceDir.path());
  if (reference.exitStatus != 0 || reference.frames.size() != script.size()) {
    std::fprintf(stderr, "pty_bench: the script does not fit the program (status %d, %zu frames for %zu keys)\n",
                 reference.exitStatus, reference.frames.size(), script.size());
    return 1;
  }
  for (std::size_t i = 1; i < reference.frames.size(); ++i) {
    // A key that changes nothing could not be told from one not yet taken.
    if (sameFrame(reference.frames[i], reference.frames[i - 1]))
      std::fprintf(stderr, "pty_bench: step %zu shows nothing\n", i);
  }
  std::printf("## pty_bench: %s, %ld cores\n\n", app.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  bytesFigure(app, reference, script, kEnvironment, "TERM=xterm");
  bytesFigure(app, reference, script, withTerm("xterm-256color"), "TERM=xterm-256color");
  bytesFigure(app, reference, script, erasingInColourSet(), "TERM=xterm with TMUX set (back-colour erase)");
  lateAnswerFigure(app, reference, script, "xterm");
  lateAnswerFigure(app, reference, script, "xterm-256color");
  startFigure(app, floor, reference);
  echoFigure(app, floor, reference, script);
  pasteFigure(app, reference, script);
  syscallFigure(app, reference, script);
  telnetFrameFigure(app, reference);
  idleFigure(app, reference, script);
  memoryFigure(app);
  return 0;
}
