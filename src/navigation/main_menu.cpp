#include "navigation/main_menu.h"

#include <string>

#include "console/key.h"
#include "screens/title_screen.h"

namespace MainMenu {

namespace {

struct ItemInfo {
  MainMenuItem item;
  std::string_view label;
  int column;
};

constexpr ItemInfo kItems[] = {
    {MainMenuItem::About, "MoRe aBouT ZaNK", 10},
    {MainMenuItem::StartApplication, "STaRT THe aPPLiCaTioN", 30},
    {MainMenuItem::Exit, "eXiT PReMaTuReLY", 57},
};
constexpr int kItemCount = static_cast<int>(std::size(kItems));

constexpr const ItemInfo& info(MainMenuItem item) { return kItems[static_cast<int>(item)]; }

// The version and author lines of the title: row 17 and 18, columns 13-58.
constexpr int kBlankFromCol = 13;
constexpr std::string_view kBlanks = "                                              ";
static_assert(kBlanks.size() == 46);

}  // namespace

std::string_view label(MainMenuItem item) { return info(item).label; }
int column(MainMenuItem item) { return info(item).column; }

MainMenuItem leftOf(MainMenuItem item) {
  return static_cast<MainMenuItem>((static_cast<int>(item) + kItemCount - 1) % kItemCount);
}

MainMenuItem rightOf(MainMenuItem item) { return static_cast<MainMenuItem>((static_cast<int>(item) + 1) % kItemCount); }

void drawItem(Console& console, MainMenuItem item, ItemLook look) {
  console.setColor(look == ItemLook::Selected ? kSelectedColor : kNormalColor, kBlack);
  console.moveTo(kRow, column(item));
  console.writeLine(label(item));
}

MainMenuItem run(Console& console, Title title) {
  if (title == Title::Redraw) TitleScreen::draw(console);
  console.setColor(kBlack, kBlack);
  console.moveTo(17, kBlankFromCol);
  console.writeLine(kBlanks);
  console.moveTo(18, kBlankFromCol);
  console.writeLine(kBlanks);
  drawItem(console, MainMenuItem::About, ItemLook::Selected);
  drawItem(console, MainMenuItem::StartApplication, ItemLook::Normal);
  drawItem(console, MainMenuItem::Exit, ItemLook::Normal);

  MainMenuItem selected = MainMenuItem::About;
  for (;;) {
    // A key already pending when an item's turn begins is dropped, and so is
    // the key right behind an Esc: only a key read below the Esc check acts.
    std::string key = console.pollKey();
    for (;;) {
      while (key == keys::Esc) key = console.pollKey();
      key = console.pollKey();
      if (key == keys::Enter) return selected;
      if (key == keys::Left || key == keys::Right) {
        const MainMenuItem next = key == keys::Left ? leftOf(selected) : rightOf(selected);
        drawItem(console, selected, ItemLook::Normal);
        drawItem(console, next, ItemLook::Selected);
        selected = next;
        break;
      }
      // Nothing pending: sleep until a key is typed. It stays queued, so the
      // next read here takes it, as a busy poll would have.
      if (key.empty()) console.idleUntilKey();
    }
  }
}

}  // namespace MainMenu
