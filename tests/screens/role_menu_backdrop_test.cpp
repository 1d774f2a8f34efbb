#include "screens/role_menu_backdrop.h"

#include <gtest/gtest.h>

#include "support/fake_terminal.h"
#include "support/screen_picture.h"

namespace {

// r red outline, H light red on red highlight, s dark-grey shadow, W white.
const ColourLegend kLegend = {{'r', 0x04}, {'H', 0x4C}, {'s', 0x08}, {'W', 0x0F}};

// Rows 1 to 18: the pillars with their highlights and shadows, the heading
// with its red dots, and nothing else; the rows below stay blank.
const std::vector<std::string_view> kGlyphs = {
    "",
    "",
    "",
    " ▄▄▄▄ ▄▄▄▄▄    ▄▄▄▄  ▄▄▄   ▄▄▄▄ ▄▄▄▄",
    "▄ ▒▓█▐  ░▒▓█  ▄ ▒▓█ ▄ ▒▓█ ▄ ▒▓█ ▄ ▒▓█",
    "█▒▓░█▐▐░▒▓░█  █▒▓░█▐▐▒▓░█ █▒▓░█ █▒▓░█",
    "█▓░▒█▐▐▒▓░▒█  █▓░▒█▐▐▓░▒█ █▓░▒█ █▓░▒█",
    "█░▒▓█▐▐▓░▒▓█  █░▒▓█▐▐░▒▓█ █░▒▓█ █░▒▓█              PiCK·oNe·BiTZ",
    "█▒▓██▐▐░▒▓██  █▒▓██▐▐▒▓██ █▒▓██ █▒▓██",
    "█▓███▐▐▒▓███  █▓███▐▐▓███ █▓███ █▓███",
    "█████▐▐▓███   █████▐▐████ █████ ▀▀▀▀▀",
    "███▓█ ████    ███▓█▐▐██▓█ ███▓█  ▄▄▄",
    "██▓▒█  ▀▀     ██▓▒█ ██▓▒█ ██▓▒█ ██▓▒█",
    "█▓▒░█  ▄▄▄    █▓▒░█ ▐▓▒░█ █▓▒░█▐▐▓▒░█",
    "█▒░▓█ ▄ ░▒█▐▐▌█▒░▓█ █▒░▓█ █▒░▓█▐▐▒░▓█",
    "█░▓▒█ █░▒▓█▐▐▌█░▓▒█ █░▓▒█ █░▓▒█▐▐░▓▒█",
    "█▓▒ ▀ █▒▓ ▀▐▐▌█▓▒ ▀ █▓▒ ▀ █▓▒ ▀▐▐▓▒ ▀",
    " ▀▀▀   ▀▀▀  ▀  ▀▀▀   ▀▀▀   ▀▀▀   ▀▀▀",
};
const std::vector<std::string_view> kColours = {
    "",
    "",
    "",
    " rrrr rrrrr    rrrr  rrr   rrrr rrrr",
    "r rrrs  rrrr  r rrr r rrr r rrr r rrr",
    "rrrHrsrrrrHr  rrrHrsrrrHr rrrHr rrrHr",
    "rrHHrsrrrHHr  rrHHrsrrHHr rrHHr rrHHr",
    "rHHHrsrrHHHr  rHHHrsrHHHr rHHHr rHHHr              WWWWrWWWrWWWW",
    "rHHHrsrHHHHr  rHHHrsrHHHr rHHHr rHHHr",
    "rHHHrsrHHHHr  rHHHrsrHHHr rHHHr rHHHr",
    "rHHHrsrHHHr   rHHHrsrHHHr rHHHr rHHHr",
    "rHHHr rHHr    rHHHrsrHHHr rHHHr  rrr",
    "rHHHr  rr     rHHHr rHHHr rHHHr rHHHr",
    "rHHHr  rrr    rHHHr rHHHr rHHHrsrHHHr",
    "rHHrr r rrrsrrrHHrr rHHrr rHHrrsrHHrr",
    "rHrrr rrrrrsrrrHrrr rHrrr rHrrrsrHrrr",
    "rrr r rrr rsrrrrr r rrr r rrr rsrrr r",
    " rrr   rrr  r  rrr   rrr   rrr   rrr",
};

TEST(RoleMenuBackdrop, DrawsThePillarsAndHeadingOnAClearedScreen) {
  FakeTerminal terminal;
  Console console(terminal);
  // Whatever was on the screen before goes.
  console.setColor(14, 1);
  console.moveTo(20, 60);
  console.writeLine("left over");
  RoleMenuBackdrop::draw(console);
  expectPicture(console.screen(), 1, kGlyphs, kColours, kLegend);
  const std::vector<std::string_view> blankRows(7, "");
  expectPicture(console.screen(), 19, blankRows, blankRows, kLegend);
}

}  // namespace
