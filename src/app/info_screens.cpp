/*
 * Draws fixed text windows over whatever is on the screen; each stays up until Get_Key returns and
 * is then removed. The functions share one sequence: clear the status line, make the window, write
 * the title on its top row, centre the text rows, then wait. Row numbers are those of the whole
 * screen, so a window that moves needs its title and text rows moved with it.
 */
#include "app/info_screens.h"

#include <string>
#include <string_view>

#include "app/title.h"
#include "common/shell.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

// The support rows fill the window from column 3 to 77.
std::string Padded(std::string_view text) {
  std::string s(text);
  // Pads, but also cuts: a text of more than 75 characters would lose its end.
  s.resize(75, ' ');
  return s;
}

// The key itself is thrown away, so any one closes the window. Remove_Window is not told which
// window to take, so call this only after Make_Window.
void Wait_And_Remove() {
  Get_Key();
  Remove_Window();
}

}  // namespace

void Show_Support_Screen() {
  Clear_Status_Line();
  Make_Window(1, 8, 80, 16, 3, 0, 3);
  Write_Window_Title(80, 8, " Support Systems ");
  Write_Center(10, 12, 0,
               Padded(" If you have any comments, suggestions or bug reports please address them"));
  Write_Center(11, 12, 0,
               Padded(" to support@example.com or call the Dravik Corp support line at 555-0100."));
  Write_Center(12, 12, 0,
               Padded(" Open weekdays 9 a.m. to 5 p.m. A list of all Dravik support systems is"));
  Write_Center(13, 12, 0, Padded(" listed in the included file SUPPORT.DOC"));
  Write_Center(15, 14, 0, " Hit Any Key ");
  Goto_XY(15, 40);  // below the last row: out of sight
  Wait_And_Remove();
}

void Show_About_Screen() {
  Clear_Status_Line();
  Make_Window(10, 7, 70, 19, 3, 0, 9);
  Write_Window_Title(70, 7, " About Zilvar ");
  Write_Center(9, 15, 0, " Zilvar & Krovnest v" + std::string(ProgramVersion) + " ");
  Write_Center(11, 13, 0, " Compiled On : " + std::string(CompileDate) + " ");
  // The first piece must be a std::string: two plain C strings cannot be joined with +.
  Write_Center(13, 13, 0, std::string(" ") + kRightsLine1 + " ");
  Write_Center(15, 13, 0, std::string(" ") + kRightsLine2 + " ");
  Write_Center(17, 14, 0, " Written with the Krovnest Text Toolkit v1.0 ");
  Wait_And_Remove();
}

void Show_Game_Info() {
  Clear_Status_Line();
  Make_Window(5, 6, 75, 19, 3, 0, 9);
  Write_Window_Title(75, 6, " Game Info ");
  Write_Center(8, 13, 0, " Zilvar is a word-puzzle door game played by the callers of your BBS ");
  Write_Center(9, 13, 0, " Spin the wheel, guess the puzzle without going bankrupt. ");
  Write_Center(10, 11, 0, " During the game you want to try and get the best score. ");
  Write_Center(11, 11, 0, " If you guess the puzzle, you get to add your own puzzle. ");
  Write_Center(12, 13, 0, " This is a FUN game that is simple to play. ");
  Write_Center(13, 13, 0, " See if you can get the highest score. ");
  Write_Center(15, 12, 0, " In Zilvar \"y\" is always a consonant ");
  Write_Center(18, 14, 0, " Hit Any Key ");
  // Row 40 is out of sight here too, so the cursor does not stand in the text during the wait.
  Goto_XY(18, 40);
  Wait_And_Remove();
}
