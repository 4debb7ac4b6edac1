/*
 * Draws the backdrop with date and clock, and builds the texts for both. Draw_Title_Screen moves
 * the clock to its place, registers Show_Clock as the idle hook and saves the finished picture as
 * screen 1 for the menu loop. The clock's place and colours are shared variables read at every
 * Show_Clock, so a change shows at the next draw.
 */
#include "app/title.h"

#include "common/shell.h"
#include "common/stamps.h"
#include "platform/console.h"
#include "platform/pc.h"
#include "tui/screen.h"
#include "tui/windows.h"

uint8_t Clock_Column = 67;
uint8_t Clock_Row = 1;
uint8_t Clock_Fore = 15;
uint8_t Clock_Back = 0;

const char* const kRightsLine1 = "Copyright (c) 1994 Dravik Corp";
const char* const kRightsLine2 = "All Rights Reserved";

namespace {
const char* const kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
// The empty first name lets months 1 to 12 index the table directly.
const char* const kMonthNames[13] = {"",        "January",  "February", "March",  "April",
                                     "May",     "June",     "July",     "August", "September",
                                     "October", "November", "December"};
}  // namespace

// Repeats the initial values, because Draw_Title_Screen changes them and Start_Up may run more
// than once in a process.
void Clock_Start_Up() {
  Clock_Column = 67;
  Clock_Row = 1;
  Clock_Fore = 15;
  Clock_Back = 0;
}

std::string Date_Text() {
  platform::DateTime t = platform::Now();
  // Folds any number into 0 to 6, negative ones too: 7 gives 0 (Sunday), -1 gives 6 (Saturday).
  int dow = (t.DayOfWeek % 7 + 7) % 7;
  int month = (t.Month >= 1 && t.Month <= 12) ? t.Month : 1;
  return std::string(kDayNames[dow]) + " " + kMonthNames[month] + " " + std::to_string(t.Day) +
         ", " + std::to_string(t.Year);
}

std::string Time_Text() {
  platform::DateTime t = platform::Now();
  std::string hour, suffix;
  int h = t.Hour;
  if (h < 12) {
    hour = std::to_string(h);
    suffix = " a.m.";
  } else if (h == 12) {
    hour = "12";
    suffix = " p.m.";
  } else if (h <= 21) {
    // Hours 13 to 21 get a blank in front, so the text keeps its width when 12:59:59 p.m. becomes
    // 1:00:00 p.m. and no old character is left behind.
    hour = " " + std::to_string(h - 12);
    suffix = " p.m.";
  } else {
    hour = std::to_string(h - 12);
    suffix = " p.m.";
  }
  return hour + ":" + Two_Digits(t.Minute) + ":" + Two_Digits(t.Second) + suffix;
}

void Show_Clock() {
  Fast_Write(Clock_Column, Clock_Row, Attr(Clock_Fore, Clock_Back), Time_Text());
}

void Draw_Title_Screen() {
  Create_Screen(1, 24);
  Place_Cursor(1, 4);
  platform::Console_Set_Colours(7, 0);
  for (int row = 4; row <= 21; ++row) {
    Place_Cursor(1, row);
    platform::Console_Write(std::string(80, static_cast<char>(176)));
  }
  platform::Console_Set_Colours(11, 0);
  // Needs no Place_Cursor: the 80 characters of row 21 have carried the cursor on to row 22.
  platform::Console_Write(std::string(80, static_cast<char>(196)));
  Place_Cursor(1, 24);
  platform::Console_Set_Colours(11, 0);
  platform::Console_Write(std::string(80, static_cast<char>(196)));
  Clock_Column = 66;
  Clock_Row = 23;
  Clock_Fore = 13;
  Clock_Back = 0;
  // Set after the clock's new place, so that no tick is drawn at the old one.
  Set_Idle_Hook(Show_Clock);
  Write_At(2, 23, 13, 0, Date_Text());
  Write_Center(12, 11, 0, " Zilvar & Krovnest vs " + std::string(ProgramVersion) + " ");
  Write_Center(14, 11, 0, std::string(" ") + kRightsLine1 + " ");
  Write_Center(16, 11, 0, std::string(" ") + kRightsLine2 + " ");
  platform::Console_Set_Colours(7, 0);
  Write_Center(25, 7, 0, std::string(63, ' '));
  // Must stay last: only what is drawn by now comes back with Restore_Screen(1).
  Save_Screen(1);
}
