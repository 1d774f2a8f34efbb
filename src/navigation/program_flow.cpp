#include "navigation/program_flow.h"

#include "common/colors.h"
#include "common/key_prompt.h"
#include "navigation/main_menu.h"
#include "navigation/role_menu.h"
#include "screens/about_screen.h"
#include "screens/credits_screen.h"
#include "screens/role_menu_backdrop.h"
#include "screens/title_screen.h"

namespace ProgramFlow {
namespace {

// Green words with light-green blinking dots under the title's frame.
constexpr PromptPlace kTitlePrompt{20, 33, kGreen, blinking(kLightGreen)};

}  // namespace

void run(Console& console, OutputFile& file, const Answers& prefill) {
  TitleScreen::draw(console);
  // The only time the title carries a prompt: every later visit to the main
  // menu redraws the title without one.
  KeyPrompt::run(console, kTitlePrompt);
  MainMenu::Title title = MainMenu::Title::Shown;
  for (;;) {
    switch (MainMenu::run(console, title)) {
      case MainMenuItem::About:
        AboutScreen::show(console);
        break;
      case MainMenuItem::StartApplication:
        // Returns only on Esc; a chosen role ends the run inside.
        RoleMenuBackdrop::draw(console);
        RoleMenu::run(console, file, prefill);
        break;
      case MainMenuItem::Exit:
        console.clear();
        CreditsScreen::draw(console);
        endRun();
    }
    title = MainMenu::Title::Redraw;
  }
}

}  // namespace ProgramFlow
