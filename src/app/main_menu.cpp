#include "app/main_menu.h"

#include <cstdint>
#include <string>

#include "app/info_screens.h"
#include "app/title.h"
#include "common/shell.h"
#include "platform/console.h"
#include "platform/pc.h"
#include "players/editor.h"
#include "players/listing.h"
#include "puzzles/cleanup.h"
#include "puzzles/editor.h"
#include "puzzles/listing.h"
#include "puzzles/sort.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

// Set once: the editors run Set_Colours, which puts HotFg back to 3, so after
// one of them the hot letters stay cyan for the rest of the run.
void Set_Menu_Settings() {
  MenuSettings.RestoreScreen = 0;
  MenuSettings.AllowEsc = 1;
  MenuSettings.EscFromPullDown = 0;
  MenuSettings.Gap = 4;
  MenuSettings.BorderStyle = 1;
  MenuSettings.TextFg = 3;
  MenuSettings.TextBg = 0;
  MenuSettings.HotFg = 13;
  MenuSettings.MainHiBg = 3;
  MenuSettings.HiFg = 1;
  MenuSettings.SubHiBg = 7;
  MenuSettings.BorderFg = 11;
}

// What each pick does. Exit, Quit To DOS (1, 1) ends the loop instead.
struct MenuAction {
  uint8_t Main;
  uint8_t Sub;
  void (*Run)();
};
constexpr MenuAction kActions[] = {
    {2, 1, Show_Support_Screen}, {3, 1, Show_About_Screen}, {3, 2, Show_Game_Info},
    {4, 1, Puzzle_Editor},       {4, 2, User_Editor},       {4, 3, Print_Puzzles},
    {4, 4, Print_Users},         {4, 5, Clean_Puzzles},
};
// The Sort menu (5): its picks are the sort keys, in their table's order.
constexpr uint8_t kSortMenu = 5;

void Dispatch(uint8_t main, uint8_t sub) {
  if (main == kSortMenu) return Sort_Puzzle_Window(sub);
  for (const MenuAction& a : kActions)
    if (a.Main == main && a.Sub == sub) return a.Run();
}

// Leaves three rows on a clear screen; the shell's prompt follows on row 7.
void Quit_Banner() {
  platform::Console_Set_Colours(7, 0);
  platform::Console_Clear();
  // Set before the three rows are written, so the prompt's place relies on Write_Center leaving
  // the cursor alone.
  Place_Cursor(1, 7);
  Write_Center(2, 11, 0, "Zilvar & Krovnest.");
  Write_Center(3, 11, 0, kRightsLine1);
  Write_Center(4, 11, 0, kRightsLine2);
  platform::Keep_Screen_On_Exit(true);
}

}  // namespace

// One leading backslash marks a heading, the strings after it are its entries, and the string of
// two backslashes ends the list. Entries under one heading are padded to the same length. A new
// entry must also raise both 19s, the array's and the loop's.
MenuDefinition Main_Menu_Definition() {
  MenuDefinition menu{};
  const char* const strings[19] = {"\\Exit",
                                   " Quit To DOS ",
                                   "\\Dravik Corp ",
                                   " Support Systems ",
                                   "\\Zilvar Game ",
                                   " Zilvar Info  ",
                                   " General Info ",
                                   "\\Editor System ",
                                   " Puzzle Editor ",
                                   " User Editor   ",
                                   " Print Puzzles ",
                                   " Print Users   ",
                                   " Clean Puzzles ",
                                   "\\Puzzle Sort ",
                                   " Sort by Title ",
                                   " Sort by Type  ",
                                   " Sort by Author",
                                   " Sort by Date  ",
                                   "\\\\"};
  for (int i = 0; i < 19; ++i) menu[i] = strings[i];
  return menu;
}

void Main_Menu_Loop() {
  Set_Menu_Settings();
  const MenuDefinition main_menu = Main_Menu_Definition();
  // Declared outside the loop so that the last pick is handed back to Pull_Menu the next time
  // round.
  uint8_t main = 0, sub = 0;
  for (;;) {
    // Wipes whatever the last action left on the screen before the menu is drawn.
    Restore_Screen(1);
    Clear_Status_Line();
    Pull_Menu(main_menu, main, sub);
    // Exit has a single entry, so sub need not be looked at.
    if (main == 1) break;
    Dispatch(main, sub);
  }
  Quit_Banner();
}
