/*
 * Sets the clock of a simulated machine, calls the title module and compares its texts and the 80
 * by 25 screen cell by cell, with columns and rows counted from 1. The clock in row 23 is painted
 * while a key is awaited, so a test that looks at it must queue a key and call Get_Key first.
 */
#include "app/title.h"

#include <gtest/gtest.h>

#include "common/shell.h"
#include "platform/pc.h"
#include "support/machine.h"
#include "support/title_screen.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

using testing_support::MachineTest;

class TitleTest : public MachineTest {
 protected:
  void At_Time(int h, int m, int s) {
    platform::DateTime t{1994, 3, 1, 2, h, m, s, 0};
    machine().Set_Now(t);
  }
};

// Midnight stays hour 0 instead of 12, noon is 12 p.m., and later hours lose 12. A one-digit
// afternoon hour gets a leading blank, as 21 gives " 9:01:02 p.m.", while a morning one does not.
TEST_F(TitleTest, TimeTextForEveryKindOfHour) {
  struct Case {
    int h, m, s;
    const char* text;
  } cases[] = {
      {0, 5, 9, "0:05:09 a.m."},     {9, 30, 0, "9:30:00 a.m."},  {10, 0, 1, "10:00:01 a.m."},
      {11, 59, 59, "11:59:59 a.m."}, {12, 0, 0, "12:00:00 p.m."}, {13, 15, 0, " 1:15:00 p.m."},
      {21, 1, 2, " 9:01:02 p.m."},   {22, 0, 0, "10:00:00 p.m."}, {23, 59, 59, "11:59:59 p.m."}};
  for (auto c : cases) {
    At_Time(c.h, c.m, c.s);
    EXPECT_EQ(Time_Text(), c.text) << c.h;
  }
}

TEST_F(TitleTest, DateTextInWords) {
  // The fourth field is the weekday: 2 gives Tuesday, and 1 gives Monday in the title screen test.
  machine().Set_Now({1994, 3, 1, 2, 0, 0, 0, 0});
  EXPECT_EQ(Date_Text(), "Tuesday March 1, 1994");
  machine().Set_Now({2026, 12, 22, 2, 0, 0, 0, 0});
  EXPECT_EQ(Date_Text(), "Tuesday December 22, 2026");
}

TEST_F(TitleTest, TitleScreenCellsAndBackdrop) {
  machine().Set_Now({1994, 10, 24, 1, 13, 15, 0, 0});
  Draw_Title_Screen();
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
  for (int row = 4; row <= 21; ++row) {
    if (row == 12 || row == 14 || row == 16) continue;
    EXPECT_EQ(Row(row), std::string(80, static_cast<char>(176))) << row;
    EXPECT_EQ(At(1, row), 0x07);
  }
  EXPECT_EQ(Row(22), std::string(80, static_cast<char>(196)));
  EXPECT_EQ(Row(24), std::string(80, static_cast<char>(196)));
  EXPECT_EQ(At(40, 22), Attr(11, 0));
  EXPECT_EQ(At(40, 24), Attr(11, 0));
  const std::string& title = testing_support::kTitleLine;
  // The 27 characters fill columns 27 to 53, so column 26 must still show the backdrop's character
  // 176.
  EXPECT_EQ(Text(40 - 13, 12, 27), title);
  EXPECT_EQ(At(27, 12), Attr(11, 0));
  EXPECT_EQ(Ch(26, 12), 176);
  EXPECT_EQ(Text(2, 23, 23), "Monday October 24, 1994");
  EXPECT_EQ(At(2, 23), Attr(13, 0));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  // The clock is the idle hook: the next wait for a key draws it.
  machine().Type("k");
  Get_Key();
  EXPECT_EQ(Text(66, 23, 13), " 1:15:00 p.m.");
  EXPECT_EQ(At(66, 23), Attr(13, 0));
}

TEST_F(TitleTest, ClockTicksWhileAKeyIsAwaitedAndMovesWithoutClearing) {
  machine().Set_Now({1994, 10, 24, 1, 9, 30, 0, 0});
  Draw_Title_Screen();
  // Two ticks take 9:30:00 to 9:30:02 before the key is read.
  machine().Tick();
  machine().Tick();
  machine().Type("k");
  Get_Key();
  EXPECT_EQ(Text(66, 23, 12), "9:30:02 a.m.");
  Clock_Row = 2;
  Clock_Column = 10;
  machine().Type("k");
  Get_Key();
  EXPECT_EQ(Text(10, 2, 12), "9:30:02 a.m.");
  EXPECT_EQ(Text(66, 23, 12), "9:30:02 a.m.");  // the old position is not cleared
}

TEST_F(TitleTest, BackdropIsSavedWhole) {
  Draw_Title_Screen();
  auto saved = Snapshot();
  // Draw_Title_Screen must have saved the picture itself, as the test wipes the screen without
  // saving it.
  Clear_Area(1, 1, 80, 25, 7, 0);
  Restore_Screen(1);
  EXPECT_EQ(Last_Window_Error, 0);
  EXPECT_EQ(Snapshot(), saved);
  EXPECT_EQ(Row(25), std::string(80, ' '));
}

TEST_F(TitleTest, MonochromeEditorColoursButTheSameMenuColours) {
  Boot(false, false);
  // The colours follow the last Boot, so Set_Colours has to run again after each one.
  Set_Colours();
  EXPECT_EQ(EditorColours.WindowFg, 15);
  EXPECT_EQ(EditorColours.MessageBg, 15);
  EXPECT_EQ(EditorColours.ActiveFieldBg, 7);
  Boot(true, false);
  Set_Colours();
  EXPECT_EQ(EditorColours.WindowFg, 11);
  EXPECT_EQ(EditorColours.ActiveFieldBg, 2);
}

}  // namespace
