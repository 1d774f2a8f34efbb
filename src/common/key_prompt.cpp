/*
 * Shows the prompt in two colours, waits for one key, then blackens it.
 */
#include "common/key_prompt.h"

namespace KeyPrompt {

void run(Console& console, const PromptPlace& place) {
  static constexpr char kDot[] = "\xFA";
  console.setColor(place.textColor, kBlack);
  console.moveTo(place.row, place.col);
  console.writeLine("hIt eNTeR oR dIe");
  console.setForeground(place.dotColor);
  // The three blanks between the words.
  for (int offset : {3, 9, 12}) {
    console.moveTo(place.row, place.col + offset);
    console.writeLine(kDot);
  }
  console.waitKeys(1);
  console.setColor(kBlack, kBlack);
  console.moveTo(place.row, place.col);
  // As long as the prompt, so the dots go too.
  console.writeLine("HIT ENTER OR DIE");
}

}  // namespace KeyPrompt
