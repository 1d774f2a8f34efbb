#pragma once
// The single console: the cell model's operations, the keyboard with its
// type-ahead queue and break flag, and the line editor. Operations change the
// model at once; the display is brought up to date whenever a key read finds
// the queue empty and at the end of the run, so a screen, and a paste, goes
// out as one update.

#include <string>
#include <string_view>

#include "console/key.h"
#include "console/screen.h"
#include "console/terminal.h"

class Console {
 public:
  static constexpr std::size_t kLineCapacity = 255;

  explicit Console(Terminal& terminal);

  // Screen side.
  void clear() { screen_.clear(); }
  void setColor(int fg, int bg, const SourcePlace& place = SourcePlace::current()) { screen_.setColor(fg, bg, place); }
  void setForeground(int fg, const SourcePlace& place = SourcePlace::current()) { screen_.setForeground(fg, place); }
  void moveTo(int row, int col, const SourcePlace& place = SourcePlace::current()) { screen_.moveTo(row, col, place); }
  void write(std::string_view text);
  void writeLine(std::string_view text);
  void newLine() { screen_.newLine(); }
  void put(std::string_view text) { screen_.put(text); }
  void setCursorVisible(bool visible) { screen_.setCursorVisible(visible); }
  void setTextMode() { screen_.setTextMode(); }

  // Keyboard side.
  std::string pollKey();
  std::string waitKeys(int n, const SourcePlace& place = SourcePlace::current());
  // A line typed at the cursor, ended by Enter. `initial` (CP437 bytes, at
  // most kLineCapacity of them kept) stands in the line at the start, echoed
  // as if typed and edited as typed text is.
  std::string editLine(std::string_view initial = {});
  std::string readAnswer(std::string_view initial = {});
  // Sleeps until a key is queued and leaves it there; a break alone does not
  // wake it, so an idle menu still acts on a break only with the next key.
  void idleUntilKey();

  // The display brought up to date with the model.
  void present();

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Terminal& terminal() { return terminal_; }

 private:
  void actOnBreak();
  // The keys that have arrived into the queue; the display brought up to
  // date when none is waiting.
  void takeArrivedKeys();
  Key waitForKey();
  void eraseOne(std::string& line);

  Terminal& terminal_;
  Screen screen_;
  Keyboard keyboard_;
};

// Leading spaces, tabs and line feeds dropped; everything else kept as typed.
std::string skipLeadingBlanks(std::string_view line);
