/*
 * Tells the user which file to upload and to which board, then hands control to a key prompt. The
 * board's name and number are each built up in passes over the same cells, so the order of calls
 * in show matters. The number goes out whole before its separators are drawn over the gaps, and
 * the name's red body goes before its highlights, which its blanks would otherwise erase.
 */
#include "screens/upload_notice.h"

#include <string>

#include "common/board.h"
#include "common/colors.h"
#include "common/key_prompt.h"
#include "common/segments.h"

namespace UploadNotice {
namespace {

constexpr int kBoardNameRow = 9;
constexpr int kBoardNameCol = 28;
constexpr int kBoardNumberRow = 10;
constexpr int kBoardNumberCol = 31;

// The board name's capitals and apostrophes stand out in light red.
bool highlighted(char c) { return (c >= 'A' && c <= 'Z') || c == '\''; }

// The rest of the name in red, blanks where the highlighted ones go.
void drawBoardNameBody(Console& console) {
  std::string body(boardName);
  // Blanking instead of removing keeps every other character at its own column.
  for (char& c : body) {
    if (highlighted(c)) c = ' ';
  }
  drawSegment(console, {kBoardNameRow, kBoardNameCol, kRed, kBlack, Cp437Text::fromBytes(body)});
}

void drawBoardNameHighlights(Console& console) {
  // The index doubles as the column offset: a capital at index 3 lands on column 31.
  for (std::size_t i = 0; i < boardName.size(); ++i) {
    if (!highlighted(boardName[i])) continue;
    const Cp437Text letter = Cp437Text::fromBytes(boardName.substr(i, 1));
    drawSegment(console, {kBoardNameRow, kBoardNameCol + static_cast<int>(i), kLightRed, kBlack, letter});
  }
}

// A red "^" stands for each space between the number's digit groups.
void drawBoardNumberSeparators(Console& console) {
  for (std::size_t i = 0; i < boardNumber.size(); ++i) {
    if (boardNumber[i] != ' ') continue;
    drawSegment(console, {kBoardNumberRow, kBoardNumberCol + static_cast<int>(i), kRed, kBlack, "^"});
  }
}

}  // namespace

void show(Console& console, std::string_view shownFileName) {
  console.clear();
  // The prefix fills columns 26 to 36, so a name of up to 44 characters ends by column 80.
  const std::string upload = "now upload " + std::string(shownFileName);
  const std::string board = "to " + std::string(boardShortName) + " along with a";
  drawSegment(console, {4, 26, kWhite, kBlack, Cp437Text::fromBytes(upload)});
  drawSegment(console, {5, 28, kWhite, kBlack, Cp437Text::fromBytes(board)});
  drawSegment(console, {6, 28, kWhite, kBlack, "sample if requested"});
  drawSegment(console, {kBoardNumberRow, kBoardNumberCol, kWhite, kBlack, Cp437Text::fromBytes(boardNumber)});
  drawBoardNameBody(console);
  drawBoardNumberSeparators(console);
  drawBoardNameHighlights(console);
  KeyPrompt::run(console, KeyPrompt::redAt(12, 29));
}

}  // namespace UploadNotice
