#include "common/key_prompt.h"

namespace KeyPrompt {

void run(Console& console, int row, int col, int textColor, int dotColor) {
  static constexpr char kDot[] = "\xFA";
  console.setColor(textColor, 0);
  console.moveTo(row, col);
  console.writeLine("hIt eNTeR oR dIe");
  console.setForeground(dotColor);
  for (int offset : {3, 9, 12}) {
    console.moveTo(row, col + offset);
    console.writeLine(kDot);
  }
  console.waitKeys(1);
  console.setColor(0, 0);
  console.moveTo(row, col);
  console.writeLine("HIT ENTER OR DIE");
}

}  // namespace KeyPrompt
