#include "forms/field_row.h"

#include <gtest/gtest.h>

#include "console/cp437.h"
#include "support/fake_terminal.h"
#include "support/screen_picture.h"

namespace {

// c light red, r red, g dark grey, W white.
const ColourLegend kLegend = {{'c', 0x0C}, {'r', 0x04}, {'g', 0x08}, {'W', 0x0F}};

// Columns 6 to 26 are coloured by column, dot or letter alike; then the
// white dash at 28 and the field's own bands from column 30.
const std::string kRowColours = "     ccrrrrgggggggggggrrrc W ccrrrr" + std::string(34, 'g') + "rrrrcc";

std::string rowShowing(std::string_view labelPart) {
  return "     " + std::string(labelPart) + " ─ [" + std::string(44, '.') + "]";
}

TEST(FieldRow, LabelEndsAtColumn26OverTheBandDots) {
  struct Case {
    std::string_view label;
    std::string_view shown;  // columns 6 to 26
  };
  const Case cases[] = {
      // The longest label leaves no dots at all.
      {"SoFTWaReS·yoU·MoD·FoR", "SoFTWaReS·yoU·MoD·FoR"},
      // A plain space stays a blank cell where a dot would be.
      {"WHy Do·yoU·WaNT·iN", "···WHy Do·yoU·WaNT·iN"},
      // The shortest starts at column 23.
      {"NaMe", "·················NaMe"},
      // A question mark lands in column 26; the dash takes its band's colour.
      {"CouRie·By·iNTeR─NeT?", "·CouRie·By·iNTeR─NeT?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeTerminal terminal;
    Console console(terminal);
    FieldRow::draw(console, 9, cp437::fromUtf8(c.label));
    expectPicture(console.screen(), 9, {rowShowing(c.shown)}, {kRowColours}, kLegend);
    expectPicture(console.screen(), 8, {""}, {""}, kLegend);
    expectPicture(console.screen(), 10, {""}, {""}, kLegend);
  }
}

TEST(FieldRow, BandDotsAreTheMiddleDotAndFieldDotsAreFullStops) {
  FakeTerminal terminal;
  Console console(terminal);
  FieldRow::draw(console, 18, "HaNDLe");
  EXPECT_EQ(cellText(console.screen(), 18, 6, 1), "\xFA");
  EXPECT_EQ(cellText(console.screen(), 18, FieldRow::kAnswerCol, 1), ".");
  EXPECT_EQ(cellText(console.screen(), 18, 27, 3), " \xC4 ");
}

}  // namespace
