/*
 * Pins down how the console reads keys, edits lines, obeys a break and decides when to redraw.
 * Each test scripts a fake terminal, runs a body against a Console through the local run helper,
 * and then looks at the returned text, the final screen or the recorded frames. How keys are
 * queued matters: keys given in one group arrive together, while separate groups make the reader
 * wait in between, and a frame is recorded at such waits.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/fake_terminal.h"
#include "support/test_keys.h"

namespace {

using namespace std::string_literals;

// A list rather than a single key, so that it can be appended to typed text.
const std::vector<Key> kEnter = {keys::Enter};

// Runs `body` in-process and hands back what it stored in `result`.
template <typename Body>
RunResult run(FakeTerminal& terminal, Body body) {
  return runInProcess(terminal, [&](Console& console, OutputFile&) {
    body(console);
    // Reached only if the body returns. A break or a run-time error ends the run earlier, which is
    // how the tests tell the cases apart.
    endRun();
  });
}

TEST(PollKey, EmptyQueueReturnsAtOnceEvenWithBreakPending) {
  FakeTerminal terminal;
  terminal.breakNow();
  std::string got = "unset";
  bool after = false;
  const RunResult r = run(terminal, [&](Console& c) {
    // With no key queued, pollKey does not act on the break. It does once a key is there, as the
    // idling menu test shows.
    got = c.pollKey();
    after = true;
  });
  EXPECT_EQ(got, "");
  EXPECT_TRUE(after);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(terminal.blockingReads, 0);
}

TEST(PollKey, KeyValues) {
  struct Case {
    Key key;
    std::string value;
  };
  // A key is a character byte and a scan code. With a scan code, a first byte of 0 or 0xE0 marks
  // an extended key, and both give a zero byte followed by the code, so the keypad and the cursor
  // block read alike.
  const Case cases[] = {
      {Key::character('a'), "a"},
      {keys::Enter, "\r"},
      {Key{0, 77}, "\0\x4D"s},    // keypad Right
      {Key{0xE0, 77}, "\0\x4D"s}, // cursor-block Right
      {Key{0xE0, 72}, "\0\x48"s},
      {Key::character(0xE0), "\xE0"},  // a typed 0xE0 without a scan code is a character
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    terminal.typeAhead({c.key});
    std::string got;
    run(terminal, [&](Console& console) { got = console.pollKey(); });
    EXPECT_EQ(got, c.value);
  }
}

TEST(WaitKeys, ExtendedKeyGivesOneZeroByteAndDropsTheScanCode) {
  FakeTerminal terminal;
  terminal.then({keys::Up});
  std::string first, second = "unset";
  run(terminal, [&](Console& c) {
    // waitKeys counts an extended key as one byte, unlike pollKey, which gives the scan code as
    // well. The empty poll afterwards proves that the code was not left in the queue.
    first = c.waitKeys(1);
    second = c.pollKey();
  });
  EXPECT_EQ(first, "\0"s);
  EXPECT_EQ(second, "");
}

TEST(WaitKeys, CountsZeroAndNegative) {
  FakeTerminal terminal;
  std::string got = "unset";
  run(terminal, [&](Console& c) { got = c.waitKeys(0); });
  EXPECT_EQ(got, "");
  EXPECT_EQ(terminal.blockingReads, 0);

  FakeTerminal negative;
  // A negative count is an error that ends the run with status 1 and a message on the screen,
  // where a count of zero simply returns an empty string.
  const RunResult r = run(negative, [&](Console& c) { c.waitKeys(-1); });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(cellText(r.screen, 2, 1, 19), "Error 5 at pgm-ctr:");

  FakeTerminal three;
  three.then(typed("ab")).then({keys::Left});
  run(three, [&](Console& c) { got = c.waitKeys(3); });
  // Left fills the third place with its zero byte, so the result is three bytes long.
  EXPECT_EQ(got, "ab\0"s);
}

TEST(WaitKeys, ShowsTheScreenBeforeWaiting) {
  FakeTerminal terminal;
  terminal.then(typed("k"));
  run(terminal, [&](Console& c) {
    c.moveTo(3, 4);
    c.write("ready");
    c.waitKeys(1);
  });
  ASSERT_FALSE(terminal.frames.empty());
  // The first frame already holds the text, so the display was brought up to date before the wait
  // began.
  EXPECT_EQ(cellText(terminal.frames.front(), 3, 4, 5), "ready");
}

struct EditCase {
  const char* name;
  std::vector<Key> keys;
  std::string line;   // what editLine returns
  std::string shown;  // the cells from (5, 10) afterwards
  // For "abc", Backspace, "d" this is 3, because d lands in the cell that c left.
  int touched;        // cells typed into, erased ones included
};

TEST(EditLine, ErasingAndStoring) {
  // Left erases like Backspace, while the other extended keys tried here each store a zero byte
  // and take up a cell. Hence "a" and five such keys make a line of six.
  const EditCase cases[] = {
      {"backspace", typed("abc") + std::vector<Key>{keys::Backspace} + typed("d") + kEnter, "abd", "abd   ", 3},
      {"esc", typed("abc") + std::vector<Key>{keys::Esc} + typed("z") + kEnter, "z", "z     ", 3},
      {"left erases", typed("ab") + std::vector<Key>{keys::Left} + kEnter, "a", "a     ", 2},
      {"extended keys stored as NUL",
       typed("a") + std::vector<Key>{keys::Right, keys::Up, keys::Down, keys::Home, keys::F1} + kEnter,
       "a\0\0\0\0\0"s, "a\0\0\0\0\0"s, 6},
      {"erase on empty line", std::vector<Key>{keys::Backspace, keys::Esc} + typed("q") + kEnter, "q", "q     ", 1},
      {"empty", kEnter, "", "      ", 0},
      {"blanks kept", typed("  a, \"b\"  ") + kEnter, "  a, \"b\"  ", "  a, \"", 10},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal terminal;
    // One group for each key, so the editor waits before every one of them instead of finding them
    // all queued.
    for (const Key& k : c.keys) terminal.then({k});
    std::string got = "unset";
    const RunResult r = run(terminal, [&](Console& console) {
      // Foreground 14 on background 1 is the attribute 0x1E checked below.
      console.setColor(14, 1);
      console.moveTo(5, 10);
      got = console.editLine();
    });
    EXPECT_EQ(got, c.line);
    EXPECT_EQ(cellText(r.screen, 5, 10, 6), c.shown);
    if (c.touched > 0) {
      EXPECT_EQ(commonAttribute(r.screen, 5, 10, c.touched), 0x1E);  // erased cells keep the current colours
    }
    // The first cell never typed into keeps the default attribute, so the editor paints no field
    // ahead of the text.
    EXPECT_EQ(r.screen.at(5, 10 + c.touched).attr, 0x07);
    // Enter moves the cursor to the start of the next row.
    EXPECT_EQ(r.screen.row(), 6);
    EXPECT_EQ(r.screen.col(), 1);
  }
}

TEST(EditLine, StartsWithTheInitialTextShownAndEditedAsTyped) {
  struct Case {
    const char* name;
    std::string initial;
    std::vector<Key> keys;
    std::string line;
    std::string shown;  // the cells from (5, 10) afterwards
  };
  const Case cases[] = {
      {"kept", "Quill", kEnter, "Quill", "Quill   "},
      {"typed after it", "Quill", typed("7") + kEnter, "Quill7", "Quill7  "},
      {"backspace", "Quill", std::vector<Key>{keys::Backspace, keys::Backspace} + typed("x") + kEnter, "Quix",
       "Quix    "},
      {"esc erases it all", "Quill", std::vector<Key>{keys::Esc} + typed("Ink") + kEnter, "Ink", "Ink     "},
      {"empty is as before", "", typed("ab") + kEnter, "ab", "ab      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal terminal;
    for (const Key& k : c.keys) terminal.then({k});
    std::string got = "unset";
    const RunResult r = run(terminal, [&](Console& console) {
      console.setColor(14, 1);
      console.moveTo(5, 10);
      got = console.editLine(c.initial);
    });
    EXPECT_EQ(got, c.line);
    EXPECT_EQ(cellText(r.screen, 5, 10, 8), c.shown);
    // The first frame, shown while the editor waits for its first key.
    ASSERT_FALSE(terminal.frames.empty());
    // The blanks fill up to the eight cells compared, so an initial text in this table can be at
    // most eight characters long.
    EXPECT_EQ(cellText(terminal.frames.front(), 5, 10, 8), c.initial + std::string(8 - c.initial.size(), ' '));
    // The cursor stands just behind the text: column 15 for the five letters of "Quill".
    EXPECT_EQ(terminal.frames.front().col(), 10 + static_cast<int>(c.initial.size()));
    if (!c.initial.empty()) {
      EXPECT_EQ(commonAttribute(terminal.frames.front(), 5, 10, 5), 0x1E);
    }
  }
}

TEST(EditLine, InitialTextPastTheCapacityIsCut) {
  FakeTerminal terminal;
  terminal.then(typed("z") + kEnter);
  std::string got;
  run(terminal, [&](Console& c) {
    c.moveTo(1, 1);
    // The initial text alone fills the 255 bytes, so the "z" finds no room, but Enter still ends
    // the line.
    got = c.editLine(std::string(300, 'w'));
  });
  EXPECT_EQ(got, std::string(255, 'w')) << "the key past the capacity is ignored too";
}

TEST(EditLine, KeepsAt255Bytes) {
  FakeTerminal terminal;
  terminal.then(typed(std::string(300, 'w')) + kEnter);
  std::string got;
  const RunResult r = run(terminal, [&](Console& c) {
    c.moveTo(1, 1);
    got = c.editLine();
  });
  EXPECT_EQ(got, std::string(255, 'w'));
  // 255 is 3 times 80 plus 15, so the text ends in column 15 of row 4. The blank after it shows
  // that the ignored keys were not echoed either.
  EXPECT_EQ(cellText(r.screen, 4, 1, 16), std::string(15, 'w') + " ");  // 3 rows of 80, then 15
  EXPECT_EQ(r.screen.row(), 5);
}

TEST(EditLine, BackspaceAtColumnOneErasesTheRowAbove) {
  FakeTerminal terminal;
  // From column 79 the letters land at (7,79), (7,80) and (8,1). The first Backspace clears (8,1),
  // and the second has to step back over the row's edge to clear (7,80).
  terminal.then(typed("abc")).then({keys::Backspace}).then({keys::Backspace}).then(kEnter);
  std::string got;
  const RunResult r = run(terminal, [&](Console& c) {
    c.moveTo(7, 79);
    got = c.editLine();
  });
  EXPECT_EQ(got, "a");
  EXPECT_EQ(cellText(r.screen, 7, 79, 2), "a ");
  EXPECT_EQ(r.screen.at(8, 1).glyph, ' ');
}

TEST(EditLine, ShowsTheCursorOnlyWhileTyping) {
  FakeTerminal terminal;
  terminal.then(typed("x")).then(kEnter).then(typed("y")).then(kEnter);
  run(terminal, [&](Console& c) {
    c.setCursorVisible(false);
    c.editLine();
    // The editor puts the cursor back to what the caller had set, whether hidden or visible.
    EXPECT_FALSE(c.screen().cursorShown());
    c.setCursorVisible(true);
    c.editLine();
    EXPECT_TRUE(c.screen().cursorShown());
  });
  ASSERT_GE(terminal.frames.size(), 2u);
  EXPECT_TRUE(terminal.frames.front().cursorShown());
  // The two queries differ here: the cursor is shown for the editor's sake while the caller's own
  // setting remains hidden.
  EXPECT_FALSE(terminal.frames.front().cursorVisible());
}

// The display draws a typed byte without hiding the cursor only where the
// model says the editor's echo was its one change: each key's frame tells.
TEST(EditLine, NotesEachEchoAndNoErase) {
  FakeTerminal terminal;
  terminal.then(typed("a")).then(typed("b")).then({keys::Backspace}).then({keys::Esc}).then(kEnter);
  run(terminal, [&](Console& c) {
    // Starting at the second last cell of the screen puts the second echo in the very last one.
    c.moveTo(25, 79);
    c.editLine();
  });
  struct Expected {
    bool echo;
    int row, col;
  };
  // "b" lands in the last cell; the erases are no echo.
  const Expected expected[] = {{true, 25, 79}, {true, 25, 80}, {false, 0, 0}, {false, 0, 0}};
  // One frame for the empty line and one for each of the four keys checked. The Enter is not
  // looked at.
  ASSERT_GE(terminal.frames.size(), std::size(expected) + 1);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Screen& frame = terminal.frames[i + 1];  // the first shows the empty line
    const Screen::Echo& echo = frame.lastEcho();
    // An echo counts only while its revision is still that of the screen. An erase changes the
    // screen without noting an echo, so the older note no longer matches.
    EXPECT_EQ(echo.revision == frame.revision(), expected[i].echo) << "key " << i;
    if (expected[i].echo) {
      EXPECT_EQ(std::make_pair(echo.row, echo.col), std::make_pair(expected[i].row, expected[i].col)) << "key " << i;
    }
  }
}

TEST(ReadAnswer, KeepsTheLineAfterLeadingBlanks) {
  struct Case {
    std::string typedLine;
    std::string answer;
  };
  // Tabs and line feeds count as blanks only before the first other character and are kept after
  // it. Commas and quotes have no special meaning, and a line of nothing but blanks gives an empty
  // answer.
  const Case cases[] = {
      {"   word", "word"},
      {"Dallas, TX", "Dallas, TX"},
      {"word  ", "word  "},
      {",lead", ",lead"},
      {"\"a,b\",c", "\"a,b\",c"},
      {"\t\nword", "word"},
      {"a\tb\nc", "a\tb\nc"},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    terminal.then(typed(c.typedLine) + kEnter);
    std::string got = "unset";
    run(terminal, [&](Console& console) { got = console.readAnswer(); });
    EXPECT_EQ(got, c.answer) << c.typedLine;
  }
}

TEST(Break, WhileTheEditorWaitsEndsTheRunAtOnce) {
  FakeTerminal terminal;
  terminal.then(typed("half")).thenBreak().then(kEnter);
  bool returned = false;
  const RunResult r = run(terminal, [&](Console& c) {
    c.editLine();
    returned = true;
  });
  // The break ends the run from inside editLine, so the half-typed line never reaches the caller.
  EXPECT_FALSE(returned);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_FALSE(terminal.scriptDone());  // the Enter behind the break is never read
  EXPECT_TRUE(terminal.restored);
}

TEST(Break, WhileAMenuIdlesWaitsForTheNextKeyAndDropsIt) {
  FakeTerminal terminal;
  terminal.thenBreak().then(typed("m"));
  std::string seen;
  int idles = 0;
  const RunResult r = run(terminal, [&](Console& c) {
    // The loop has no exit of its own. The run ends when pollKey finds the "m" queued and acts on
    // the pending break, so the letter is never handed over.
    for (;;) {
      seen += c.pollKey();
      c.idleUntilKey();
      ++idles;
    }
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(seen, "");
  EXPECT_EQ(idles, 1);  // the break alone did not wake the menu
}

TEST(Break, WriteActsOnItAndWritesNothing) {
  FakeTerminal terminal;
  const RunResult r = run(terminal, [&](Console& c) {
    c.moveTo(2, 2);
    terminal.breakNow();
    // write checks for a break before it touches the screen, so not even the first letter appears.
    c.write("never");
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(cellText(r.screen, 2, 2, 5), "     ");
}

TEST(Break, PutDoesNotLookAtIt) {
  FakeTerminal terminal;
  const RunResult r = run(terminal, [&](Console& c) {
    c.moveTo(2, 2);
    terminal.breakNow();
    // put skips that check, so the text is written although a break is pending.
    c.put("echo");
  });
  EXPECT_EQ(cellText(r.screen, 2, 2, 4), "echo");
}

TEST(TypeAhead, IsUnboundedAndKeepsOrder) {
  FakeTerminal terminal;
  std::string pasted;
  for (int i = 0; i < 1000; ++i) pasted += static_cast<char>('a' + i % 26);
  terminal.typeAhead(typed(pasted));
  std::string got;
  run(terminal, [&](Console& c) {
    // An empty string means the queue has run dry, which ends the loop without waiting.
    for (std::string k = c.pollKey(); !k.empty(); k = c.pollKey()) got += k;
  });
  EXPECT_EQ(got, pasted);
}

// A paste into the line editor, and the same keys through pollKey: the
// display is brought up to date once the queue runs empty, not per key.
TEST(TypeAhead, APasteIsDrawnOnceWhenTheQueueRunsEmpty) {
  std::string pasted;
  for (int i = 0; i < 255; ++i) pasted += static_cast<char>('a' + i % 26);
  // Both readers consume the paste up to its Enter: the line editor, and a loop that polls and
  // echoes by itself. The loop idles only when the queue is empty.
  const std::function<void(Console&)> readers[] = {
      [](Console& c) { c.editLine(); },
      [](Console& c) {
        for (std::string k = c.pollKey(); k != "\r"; k = c.pollKey()) {
          if (k.empty()) c.idleUntilKey();
          c.put(k);
        }
      },
  };
  for (const auto& reader : readers) {
    FakeTerminal terminal;
    // The paste and its Enter are one group and so are queued together. The "k" is a group of its
    // own and releases the waitKeys at the end.
    terminal.then(typed(pasted) + kEnter).then(typed("k"));
    const RunResult r = run(terminal, [&](Console& c) {
      c.moveTo(2, 1);
      reader(c);
      c.moveTo(20, 1);
      // Marks the frames drawn after the reader has finished, so that the full text can be tied to
      // the update that follows the paste.
      c.write("done");
      c.waitKeys(1);
    });
    ASSERT_EQ(r.exitStatus, 0);
    // No update shows a part of the paste; the one after it shows all of it.
    int whole = 0;
    for (const Screen& frame : terminal.frames) {
      // The 255 characters start at column 1 of row 2 and fill three rows and 15 cells of a
      // fourth, so the last piece is read as 95 cells running on from row 4 into row 5.
      const std::string shown = cellText(frame, 2, 1, 80) + cellText(frame, 3, 1, 80) + cellText(frame, 4, 1, 95);
      if (shown == pasted && cellText(frame, 20, 1, 4) == "done") {
        ++whole;
      } else {
        EXPECT_EQ(shown, std::string(255, ' '));
      }
    }
    // Without this count the test would also pass if the paste were never drawn at all.
    EXPECT_GE(whole, 1);
  }
}

}  // namespace
