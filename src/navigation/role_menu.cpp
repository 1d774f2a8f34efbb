#include "navigation/role_menu.h"

#include <string>

#include "common/answers.h"
#include "common/colors.h"
#include "console/key.h"
#include "forms/form_frame.h"
#include "forms/role_form.h"
#include "screens/credits_screen.h"
#include "screens/upload_notice.h"

namespace RoleMenu {
namespace {

constexpr int kItemCol = 55;

// Up above the first role is the last one, Down below the last the first.
Role stepped(Role role, int step) {
  return static_cast<Role>((static_cast<int>(role) + step + kRoleCount) % kRoleCount);
}

void moveSelection(Console& console, Role& selected, int step) {
  drawItem(console, selected, ItemLook::Normal);
  selected = stepped(selected, step);
  drawItem(console, selected, ItemLook::Selected);
}

}  // namespace

void drawItem(Console& console, Role role, ItemLook look) {
  const RoleInfo& info = roleInfo(role);
  console.moveTo(info.menuRow, kItemCol);
  console.setColor(look == ItemLook::Selected ? kRed : kDarkGrey, kBlack);
  console.writeLine(info.menuLabel);
}

// Each selection begins by reading what is already pending, dropping it, and
// swallowing any Escs; only a key read after that, while the menu idles, can
// act. So keys typed ahead of the menu never choose a role.
void run(Console& console, OutputFile& file, const Answers& prefill) {
  for (const RoleInfo& info : roleTable) {
    drawItem(console, info.role, info.role == Role::Modder ? ItemLook::Selected : ItemLook::Normal);
  }
  Role selected = Role::Modder;
  for (;;) {
    std::string key = console.pollKey();
    while (key == keys::Esc) key = console.pollKey();
    for (;;) {
      console.idleUntilKey();
      key = console.pollKey();
      if (key == keys::Esc) return;
      if (key == keys::Enter) runApplication(console, file, selected, prefill);
      if (key == keys::Up || key == keys::Down) break;
    }
    moveSelection(console, selected, key == keys::Up ? -1 : 1);
  }
}

void runApplication(Console& console, OutputFile& file, Role role, const Answers& prefill) {
  const RoleInfo& info = roleInfo(role);
  FormFrame::draw(console);
  RoleForm::draw(console, role);
  Answers answers = prefill;
  RoleForm::capture(console, file, role, answers);
  UploadNotice::show(console, info.shownFileName);
  CreditsScreen::draw(console);
  endRun();
}

}  // namespace RoleMenu
