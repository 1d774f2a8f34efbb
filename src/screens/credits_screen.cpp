#include "screens/credits_screen.h"

#include <string>

#include "common/colors.h"
#include "common/segments.h"

namespace CreditsScreen {

namespace {


constexpr int kNameCol = 33;
constexpr int kFirstNameRow = 4;
constexpr int kGreetRow = 10;
constexpr int kGreetCol = 7;

constexpr Segment kBannerDark[] = {
    {2, 20, kDarkGrey, kBlack, "──══"},
    {2, 55, kDarkGrey, kBlack, "══──"},
};
constexpr Segment kBannerGrey[] = {
    {2, 24, kLightGrey, kBlack, "══   ∙   ∙   ∙   ∙   ∙   ∙   ══"},
};
// The labels of rows 4 and 5, shaded green, light green, then white.
constexpr Segment kLabelsGreen[] = {
    {4, 20, kGreen, kBlack, "CoD"},
    {5, 19, kGreen, kBlack, "ANS"},
};
constexpr Segment kLabelsLightGreen[] = {
    {4, 23, kLightGreen, kBlack, "eD b"},
    {5, 22, kLightGreen, kBlack, "i'S B"},
};
constexpr Segment kBannerWhite[] = {
    {2, 27, kWhite, kBlack, "C"}, {2, 31, kWhite, kBlack, "R"}, {2, 35, kWhite, kBlack, "e"},
    {2, 39, kWhite, kBlack, "D"}, {2, 43, kWhite, kBlack, "i"}, {2, 47, kWhite, kBlack, "T"},
    {2, 51, kWhite, kBlack, "Z"},
};
// The labels of rows 4 and 5 end in white, then the dash and the name's
// first letter.
constexpr Cp437Text kLabelEnds[] = {"Y  ─  ", "y  ─  "};
constexpr Segment kGreetzLabel = {9, 7, kWhite, kBlack, "Greetz to ─"};

// One shaded text on the screen: its row, its first column, its characters.
struct ShadedText {
  int row;
  int col;
  std::string text;
  std::vector<int> shades;
};

std::vector<ShadedText> shadedTexts() {
  std::vector<ShadedText> texts;
  for (int i = 0; i < static_cast<int>(creditLines.size()); ++i) {
    const std::string_view name = creditLines[i];
    texts.push_back({kFirstNameRow + i, kNameCol, std::string(name), wordShades(name)});
  }
  // The greetings run together without spaces, each shaded as one word.
  ShadedText greets{kGreetRow, kGreetCol, {}, {}};
  for (std::string_view name : greetList) {
    greets.text += name;
    const std::vector<int> shades = wordShades(name);
    greets.shades.insert(greets.shades.end(), shades.begin(), shades.end());
  }
  texts.push_back(greets);
  return texts;
}

// Layers go darkest first: dark grey, then light grey, then white.
int layerRank(int color) { return color == kDarkGrey ? 0 : color == kLightGrey ? 1 : 2; }

// The characters of `shaded` in `color`, with spaces over cells that later
// layers fill; segments stop short of what the earlier layers wrote. The
// darkest layer starts at the text's first column.
void drawLayer(Console& console, const ShadedText& shaded, Color color) {
  const int length = static_cast<int>(shaded.text.size());
  auto earlier = [&](int i) { return shaded.shades[i] != 0 && layerRank(shaded.shades[i]) < layerRank(color); };
  int i = 0;
  while (i < length) {
    if (earlier(i)) {
      ++i;
      continue;
    }
    int end = i;
    while (end < length && !earlier(end)) ++end;
    int first = i;
    int last = end - 1;
    if (layerRank(color) > 0) {
      while (first < end && shaded.shades[first] != color) ++first;
    }
    while (last >= first && shaded.shades[last] != color) --last;
    if (first <= last) {
      std::string text;
      for (int at = first; at <= last; ++at) text += shaded.shades[at] == color ? shaded.text[at] : ' ';
      drawSegment(console, {shaded.row, shaded.col + first, color, kBlack, Cp437Text::fromBytes(text)});
    }
    i = end;
  }
}

// The white first characters go one segment each: on the last row that ends
// the screen with the cursor on the row below.
void drawInitials(Console& console, const ShadedText& shaded, std::size_t fromChar) {
  for (std::size_t i = fromChar; i < shaded.text.size(); ++i) {
    if (shaded.shades[i] != kWhite) continue;
    drawSegment(console, {shaded.row, shaded.col + static_cast<int>(i), kWhite, kBlack,
                          Cp437Text::fromBytes(shaded.text.substr(i, 1))});
  }
}

}  // namespace

std::vector<int> wordShades(std::string_view text) {
  std::vector<int> shades(text.size(), 0);
  std::size_t start = 0;
  while (start < text.size()) {
    if (text[start] == ' ') {
      ++start;
      continue;
    }
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::size_t length = end - start;
    const std::size_t grey = (length + 1) / 3;  // length / 3 to the nearest whole number
    for (std::size_t i = start; i < end; ++i) {
      const std::size_t at = i - start;
      shades[i] = at == 0 ? kWhite : at <= grey ? kLightGrey : kDarkGrey;
    }
    start = end;
  }
  return shades;
}

void draw(Console& console) {
  console.setColor(kBlack, kBlack);
  console.clear();
  const std::vector<ShadedText> texts = shadedTexts();

  drawSegments(console, kBannerDark);
  for (const ShadedText& shaded : texts) drawLayer(console, shaded, kDarkGrey);
  drawSegments(console, kBannerGrey);
  for (const ShadedText& shaded : texts) drawLayer(console, shaded, kLightGrey);
  drawSegments(console, kLabelsGreen);
  drawSegments(console, kLabelsLightGreen);

  drawSegments(console, kBannerWhite);
  for (int i = 0; i < 2; ++i) {
    const std::string text = std::string(kLabelEnds[i].view()).append(texts[i].text, 0, 1);
    drawSegment(console, {kFirstNameRow + i, 27, kWhite, kBlack, Cp437Text::fromBytes(text)});
  }
  drawInitials(console, texts[0], 1);
  drawInitials(console, texts[1], 1);
  drawInitials(console, texts[2], 0);
  drawInitials(console, texts[3], 0);
  drawSegment(console, kGreetzLabel);
  drawInitials(console, texts[4], 0);
}

}  // namespace CreditsScreen
