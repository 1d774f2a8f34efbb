/*
 * Runs the key prompt in-process on a fake terminal and checks what it shows, what it leaves
 * behind and how much input it takes. runPrompt is the common path: the prompt runs first, then an
 * optional callback reads the console in the state the prompt left it, then the run is ended.
 * Screens are judged from the recorded frames while the prompt waits and from the final screen
 * once it has been erased.
 */
#include "common/key_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_terminal.h"
#include "support/test_keys.h"
#include "support/screen_picture.h"

namespace {

// Every caller's values: title, about screen, the forms after the file is
// written (courier one row lower), upload notice.
const PromptPlace kCallers[] = {{20, 33, kGreen, blinking(kLightGreen)},
                                {23, 30, kDarkGrey, blinking(kLightGrey)},
                                {19, 31, kRed, blinking(kLightRed)},
                                {20, 31, kRed, blinking(kLightRed)},
                                {12, 29, kRed, blinking(kLightRed)}};

// Columns count from 1, so column 33 gets 32 blanks in front. The column must be at least 1,
// because a negative count would turn into a huge length.
std::string padTo(int col, std::string_view text) { return std::string(col - 1, ' ') + std::string(text); }

// Runs the prompt over an empty screen, then whatever `after` reads.
RunResult runPrompt(FakeTerminal& terminal, const PromptPlace& place, const std::function<void(Console&)>& after = {}) {
  return runInProcess(terminal, [&](Console& console, OutputFile&) {
    KeyPrompt::run(console, place);
    // Calling an empty std::function would throw, so a test that gives no callback skips this
    // step.
    if (after) after(console);
    endRun();
  });
}

TEST(KeyPrompt, ShowsTheWordsWithBlinkingDotsUntilAKeyThenErasesThem) {
  for (const PromptPlace& place : kCallers) {
    SCOPED_TRACE(testing::Message() << "prompt at " << place.row << "," << place.col);
    FakeTerminal terminal;
    terminal.then({keys::Enter});
    // No attribute is negative, so a -1 left here would show that the callback never ran.
    int attrAfter = -1;
    const RunResult r = runPrompt(terminal, place, [&](Console& c) { attrAfter = c.screen().currentAttribute(); });
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(terminal.blockingReads, 1);

    // t the text colour on black, d the dot colour (16 and up blinks).
    const ColourLegend legend = {{'t', static_cast<std::uint8_t>(place.textColor)},
                                 {'d', static_cast<std::uint8_t>(0x80 | (place.dotColor - 16))}};
    // The final screen holds only the erased words, so the waiting state has to come from a
    // recorded frame.
    const Screen waiting = lastFrameShowing(terminal, place.row, place.col, "hIt·eNTeR·oR·dIe");
    // The dots are the 4th, 10th and 13th of the 16 cells. A dot colour of 26 becomes attribute
    // 0x8A: colour 10 with the blink bit set.
    expectPicture(waiting, place.row, {padTo(place.col, "hIt·eNTeR·oR·dIe")}, {padTo(place.col, "tttdtttttdttdttt")},
                  legend);

    // Erased: the upper-case words black on black, nothing visible.
    EXPECT_EQ(cellText(r.screen, place.row, place.col, 16), "HIT ENTER OR DIE");
    EXPECT_EQ(commonAttribute(r.screen, place.row, place.col, 16), 0x00);
    // Black on black stays the current colour after the prompt, so whatever writes next must set
    // its own or it will not be seen.
    EXPECT_EQ(attrAfter, 0x00);
    EXPECT_EQ(r.screen.row(), place.row + 1);
    EXPECT_EQ(r.screen.col(), 1);
  }
}

TEST(KeyPrompt, AnyKeyEndsTheWaitAndIsTakenWhole) {
  // The extended keys matter most here: pollKey gives two bytes for one, so a prompt that took
  // only the first would leave the other to the next reader.
  const Key anyKeys[] = {Key::character('q'), keys::Enter, keys::Esc, keys::Up, Key{0xE0, 80}, keys::F1};
  for (const Key& key : anyKeys) {
    FakeTerminal terminal;
    terminal.then({key});
    // Starts as something other than empty, so that the empty result can only come from pollKey.
    std::string next = "unset";
    const RunResult r = runPrompt(terminal, kCallers[0], [&](Console& c) { next = c.pollKey(); });
    EXPECT_EQ(r.exitStatus, 0) << key.value();
    EXPECT_EQ(next, "") << "nothing of the key is left for the next reader: " << key.value();
    EXPECT_EQ(cellText(r.screen, 20, 33, 16), "HIT ENTER OR DIE");
  }
}

TEST(KeyPrompt, TakesExactlyOneKeyAndLeavesTheRestQueued) {
  FakeTerminal terminal;
  terminal.then({Key::character('a'), keys::Right, Key::character('b')});
  std::string second, third, fourth = "unset";
  runPrompt(terminal, kCallers[1], [&](Console& c) {
    second = c.pollKey();
    third = c.pollKey();
    fourth = c.pollKey();
  });
  // The length is given because a plain literal would end at its leading zero byte.
  EXPECT_EQ(second, std::string("\0\x4D", 2));
  EXPECT_EQ(third, "b");
  EXPECT_EQ(fourth, "");
}

TEST(KeyPrompt, AKeyTypedAheadEndsItAtOnce) {
  FakeTerminal terminal;
  terminal.typeAhead({Key::character('x')});
  const RunResult r = runPrompt(terminal, kCallers[4]);
  EXPECT_EQ(r.exitStatus, 0);
  // The key was queued before the run began, so the prompt finds it without having to wait.
  EXPECT_EQ(terminal.blockingReads, 0);
  // Written and erased before the queue ran empty: no update ever shows it.
  ASSERT_FALSE(terminal.frames.empty());
  for (const Screen& frame : terminal.frames) EXPECT_NE(cellTextUtf8(frame, 12, 29, 16), "hIt·eNTeR·oR·dIe");
  EXPECT_EQ(cellText(r.screen, 12, 29, 16), "HIT ENTER OR DIE");
}

TEST(KeyPrompt, BreakWhileWaitingEndsTheRunWithThePromptShown) {
  FakeTerminal terminal;
  terminal.thenBreak();
  bool returned = false;
  // The break leaves through KeyPrompt::run, so neither the erase nor the callback is reached.
  const RunResult r = runPrompt(terminal, kCallers[0], [&](Console&) { returned = true; });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_FALSE(returned);
  EXPECT_EQ(cellTextUtf8(r.screen, 20, 33, 16), "hIt·eNTeR·oR·dIe");
}

}  // namespace
