#include "navigation/program_flow.h"

#include "common/key_prompt.h"
#include "navigation/main_menu.h"
#include "navigation/role_menu.h"
#include "screens/about_screen.h"
#include "screens/credits_screen.h"
#include "screens/role_menu_backdrop.h"
#include "screens/title_screen.h"

namespace ProgramFlow {

void run(Console& console, OutputFile& file) {
  TitleScreen::draw(console);
  // The only time the title carries a prompt: every later visit to the main
  // menu redraws the title without one.
  KeyPrompt::run(console, 20, 33, 2, 26);
  bool redrawTitle = false;
  for (;;) {
    switch (MainMenu::run(console, redrawTitle)) {
      case MainMenuItem::About:
        AboutScreen::show(console);
        break;
      case MainMenuItem::StartApplication:
        // Returns only on Esc; a chosen role ends the run inside.
        RoleMenuBackdrop::draw(console);
        RoleMenu::run(console, file);
        break;
      case MainMenuItem::Exit:
        console.clear();
        CreditsScreen::draw(console);
        endRun();
    }
    redrawTitle = true;
  }
}

}  // namespace ProgramFlow
