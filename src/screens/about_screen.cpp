#include "screens/about_screen.h"

#include <algorithm>
#include <string>

#include "common/colors.h"
#include "common/cp437_text.h"
#include "common/key_prompt.h"

namespace AboutScreen {

// Full lines are exactly 75 characters, ending on a word (doubled spaces fill
// them out); the first paragraph ends on row 10 at column 48, the last one on
// row 19 at column 70.
constexpr std::array<std::string_view, 20> aboutMessage = {
    // row 2
    "well.. we  finally got our  pack out the  door.. YUP! just  another moddin'",
    "group.... first ZaNK  stood for \"Zap all, Nuke Kronkboard\"  coz all we ever",
    "did was crash that lame bbs program.. then we found out we could break just",
    "about any other software  too, so the name stuck... wanna  get in? fill out",
    "this application an' send it to me on our headquarterz board, DuSTY PiXeL's",
    "LaiR  (look it  up in  the list  of headquarterz  in this  pack).. i  check",
    "everything myself... if ya wanna join as a memba, send some samplez of what",
    "ya do along with it.. our membaz do whatever they know how to do, an' we're",
    "always lookin for distro sitez too, so call up..",
    "",
    // row 12
    "if ya are a modder, send a few of your modz.. i got all the software set up",
    "on my drive to  check em out.. if ya REALLY wanna get  in, send em straight",
    "to me  on dpl..  there's a guest  account for  uploadin em  without applyin",
    "first... the board  has a new user password..  to get it, ask me  on any of",
    "our distro or headquarterz boardz an'  i'll leave it for ya in ur mailbox..",
    "",
    // row 18
    "well that's about  all for now.. good  luck with your moddin',  ya're gonna",
    "need it with all the modz we threw in this pack.... catch ya later....",
    "",
    // row 21: the signature at columns 40-41
    "                                       dp",
};

namespace {

// Plain ASCII, so the lines are CP437 bytes as they stand.
static_assert(std::all_of(aboutMessage.begin(), aboutMessage.end(), plainAscii));

constexpr int kLastMessageRow = 19;  // the white and grey layers stop here
constexpr int kSignatureRow = 21;
constexpr PromptPlace kPrompt{23, 30, kDarkGrey, blinking(kLightGrey)};

std::string_view lineAt(int row) { return aboutMessage[row - kFirstRow]; }

// The row's characters in `color`'s band from column `fromCol` to the last
// such column, with spaces in the columns of the other bands.
std::string layer(int row, Color color, int fromCol) {
  const std::string_view line = lineAt(row);
  int lastCol = 0;
  for (int col = fromCol; col <= static_cast<int>(line.size()); ++col) {
    if (bandColor(row, col) == color) lastCol = col;
  }
  std::string text;
  for (int col = fromCol; col <= lastCol; ++col) text += bandColor(row, col) == color ? line[col - 1] : ' ';
  return text;
}

}  // namespace

int bandColor(int row, int col) {
  if (row == kSignatureRow) return kDarkGrey;
  if (col <= 2) return kWhite;
  if (col <= 5) return kLightGrey;
  const int length = static_cast<int>(lineAt(row).size());
  // The last line of the message keeps wider bright bands at its end.
  if (row == kLastMessageRow) return col <= 62 ? kDarkGrey : col <= 65 ? kLightGrey : kWhite;
  if (length < 75 || col <= 70) return kDarkGrey;
  return col <= 73 ? kLightGrey : kWhite;
}

void show(Console& console) {
  console.clear();
  console.setColor(kWhite, kBlack);
  // Brightest first, line after line from the cleared screen's row 1.
  console.writeLine("");
  for (int row = kFirstRow; row <= kLastMessageRow; ++row) console.writeLine(layer(row, kWhite, 1));
  console.setColor(kLightGrey, kBlack);
  for (int row = kFirstRow; row <= kLastMessageRow; ++row) {
    console.moveTo(row, 3);
    console.writeLine(layer(row, kLightGrey, 3));
  }
  console.setColor(kDarkGrey, kBlack);
  for (int row = kFirstRow; row <= kSignatureRow; ++row) {
    console.moveTo(row, 6);
    console.writeLine(layer(row, kDarkGrey, 6));
  }
  KeyPrompt::run(console, kPrompt);
}

}  // namespace AboutScreen
