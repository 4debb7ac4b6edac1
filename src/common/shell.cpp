/*
 * Keeps the colour scheme and window title as globals, and draws the title and blanks the status
 * line.
 */
#include "common/shell.h"

#include "platform/pc.h"
#include "tui/menu.h"
#include "tui/screen.h"

EditorColoursRecord EditorColours{11, 7, 0, 7, 0, 1, 2, 3, 0};
std::string WindowTitle;

void Set_Colours() {
  // Without colour, the active field stands out by reversal, 0 on 7.
  if (Is_Colour_Screen())
    EditorColours = {11, 7, 0, 7, 0, 1, 2, 3, 0};
  else
    EditorColours = {15, 7, 0, 0, 15, 0, 7, 15, 0};
  MenuSettings.BorderStyle = 1;
  MenuSettings.TextFg = 3;
  MenuSettings.TextBg = 0;
  MenuSettings.HotFg = 3;
  MenuSettings.MainHiBg = 3;
  MenuSettings.HiFg = 1;
  MenuSettings.SubHiBg = 7;
  MenuSettings.BorderFg = 11;
}

void Beep() {
  platform::Tone(600, 350);
}

void Write_Window_Title(int x2, int y1, std::string_view title) {
  // A 5-character title with x2 = 70 fills columns 65 to 69.
  WindowTitle = std::string(title.substr(0, 20));
  Fast_Write(x2 - static_cast<int>(WindowTitle.size()), y1, Attr(14, 1), WindowTitle);
}

void Clear_Status_Line() {
  Write_Center(25, 7, 0, std::string(46, ' '));
}
