/*
 * These tests drive the text window stack, the numbered saved screens, the message prompt and the
 * cursor routines on an emulated 80 by 25 display. The fixture paints a varied background and sets
 * a known cursor. Most tests then snapshot the display, draw over it, undo the drawing and compare
 * the whole snapshot. Snapshots are row-major from zero, so column c of row r sits at (r - 1) * 80
 * + (c - 1). Error checks read Last_Window_Error straight after a call, because a later call can
 * overwrite it.
 */
#include "tui/windows.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "support/machine.h"
#include "tui/screen.h"

namespace {

using testing_support::MachineTest;

class WindowsTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // A busy background so every restored cell is checked.
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        Fast_Write(col, row, static_cast<uint8_t>(row * 3 + col),
                   std::string(1, static_cast<char>('A' + (row + col) % 26)));
    // Columns and rows are one-based here but zero-based in Get_Cursor, so tests that expect this
    // position back look for column 6 and row 2.
    Goto_XY(7, 3);
    Cursor_Size(6, 7);
  }
};

TEST_F(WindowsTest, ShadowedWindowSavesAndRestoresExactlyWhatItCovers) {
  auto before = Snapshot();
  // Style 9 is box 4 plus a shadow. The shadow is shifted one column left and one row down, so it
  // fills column 4 from row 7 to row 20.
  Make_Window(5, 6, 75, 19, 3, 0, 9);
  EXPECT_EQ(Window_Count(), 1);
  EXPECT_EQ(Ch(5, 6), 213);  // style 4 box
  EXPECT_EQ(Ch(75, 19), 190);
  EXPECT_EQ(At(40, 10), Attr(3, 0));
  for (int row = 7; row <= 20; ++row) {
    EXPECT_EQ(Ch(4, row), 219) << row;
    EXPECT_EQ(At(4, row), Attr(8, 0)) << row;
  }
  // Seventy cells from column 4 end at column 73, two short of the window's right edge at 75.
  EXPECT_EQ(Text(4, 20, 70), std::string(70, static_cast<char>(219)));
  EXPECT_NE(Ch(74, 20), 219);                             // the shadow stops at column 73
  EXPECT_EQ(Snapshot()[5 * 80 + 2], before[5 * 80 + 2]);  // column 3 untouched
  // Moves the cursor off the screen and changes its shape, so the checks after removal prove that
  // both were saved with the window.
  Goto_XY(20, 40);
  Block_Cursor();
  Remove_Window();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Window_Count(), 0);
  auto c = platform::Get_Cursor();
  EXPECT_EQ(c.Col, 6);
  EXPECT_EQ(c.Row, 2);
  EXPECT_EQ(c.Top, 6);
  EXPECT_EQ(c.Bottom, 7);
}

TEST_F(WindowsTest, NoShadowAtColumnOneAndStyleOffsets) {
  auto before = Snapshot();
  // Style 7 normally has a shadow, but a window starting at column 1 has no column to its left, so
  // none is drawn, not even along row 9.
  Make_Window(1, 3, 20, 8, 11, 0, 7);
  EXPECT_EQ(Ch(1, 3), 201);                               // style 7 is box style 2
  EXPECT_EQ(Snapshot()[8 * 80 + 1], before[8 * 80 + 1]);  // nothing below
  Remove_Window();
  EXPECT_EQ(Snapshot(), before);
  Make_Window(10, 3, 20, 8, 11, 0, 65);  // any other style: that character
  EXPECT_EQ(Ch(10, 3), 65);
  EXPECT_EQ(Ch(15, 8), 65);
  Remove_Window();
  EXPECT_EQ(Snapshot(), before);
}

// Every window style against the box table's own codes: 0-4 without a
// shadow, 5-9 the same boxes with one, left and below.
TEST_F(WindowsTest, EveryStyleDrawsItsBoxAndTheShadowedOnesTheirShadow) {
  struct Box {
    uint8_t Top_Left, Top_Right, Bottom_Left, Bottom_Right, Horizontal, Vertical;
  };
  const Box kBoxes[5] = {
      {32, 32, 32, 32, 32, 32},       {218, 191, 192, 217, 196, 179},
      {201, 187, 200, 188, 205, 186}, {214, 183, 211, 189, 196, 186},
      {213, 184, 212, 190, 205, 179},
  };
  const auto before = Snapshot();
  for (int style = 0; style <= 9; ++style) {
    SCOPED_TRACE("style " + std::to_string(style));
    const Box& b = kBoxes[style % 5];
    const bool shadow = style >= 5;
    Make_Window(10, 5, 30, 12, 14, 1, style);
    EXPECT_EQ(Ch(10, 5), b.Top_Left);
    EXPECT_EQ(Ch(30, 5), b.Top_Right);
    EXPECT_EQ(Ch(10, 12), b.Bottom_Left);
    EXPECT_EQ(Ch(30, 12), b.Bottom_Right);
    EXPECT_EQ(Ch(20, 5), b.Horizontal);
    EXPECT_EQ(Ch(20, 12), b.Horizontal);
    EXPECT_EQ(Ch(10, 8), b.Vertical);
    EXPECT_EQ(Ch(30, 8), b.Vertical);
    EXPECT_EQ(At(20, 8), Attr(14, 1));
    // Column 9 from row 6 to row 13, and row 13 from column 9 to column 28.
    for (int row = 6; row <= 13; ++row) {
      // One comparison covers both cases: shadowed styles need the block and its colour in each
      // cell, and the others must not have the pair. The background holds only letters, so it
      // can't pass for a shadow.
      EXPECT_EQ(Ch(9, row) == 219 && At(9, row) == Attr(8, 0), shadow) << "row " << row;
    }
    for (int col = 9; col <= 28; ++col) {
      EXPECT_EQ(Ch(col, 13) == 219 && At(col, 13) == Attr(8, 0), shadow) << "col " << col;
    }
    EXPECT_EQ(Snapshot()[4 * 80 + 8], before[4 * 80 + 8]);      // column 9 of row 5: never
    EXPECT_EQ(Snapshot()[12 * 80 + 28], before[12 * 80 + 28]);  // column 29 of row 13: never
    Remove_Window();
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(WindowsTest, RemoveWithNoWindowChangesNothing) {
  auto before = Snapshot();
  Remove_Window();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Last_Window_Error, 0);
}

TEST_F(WindowsTest, EleventhWindowIsDrawnButNotPushed) {
  std::vector<std::vector<uint16_t>> under;
  for (int i = 0; i < 10; ++i) {
    under.push_back(Snapshot());
    // The windows overlap, each one step further down and right, so they must come off in reverse
    // order. The tenth covers columns 11 to 39, just left of the extra window that starts at
    // column 40.
    Make_Window(2 + i, 2 + i, 30 + i, 10 + i, 11, 0, 2);
  }
  EXPECT_EQ(Window_Count(), 10);
  Make_Window(40, 5, 70, 15, 14, 1, 2);
  EXPECT_EQ(Last_Window_Error, 2);
  EXPECT_EQ(Window_Error_Text(2), "Max Windows Exceeded");
  EXPECT_EQ(Ch(40, 5), 201);
  EXPECT_EQ(Window_Count(), 10);
  Remove_Window();  // takes down the tenth: its cells only
  EXPECT_EQ(Window_Count(), 9);
  EXPECT_EQ(Ch(40, 5), 201);  // the unpushed window outside the tenth stays
  for (int i = 8; i >= 0; --i) Remove_Window();
  EXPECT_EQ(Window_Count(), 0);
  auto now = Snapshot();
  // Only the top left cell is compared, since no window covered it. The eleventh window's
  // background was never pushed, so its cells remain and a full comparison would fail.
  EXPECT_EQ(now[0], under[0][0]);
}

TEST_F(WindowsTest, MemoryShortageLeavesNoHalfMadeRecord) {
  // The window needs 416 bytes for its saved cells, well above this limit.
  platform::Set_Memory_Limit(100);
  Make_Window(5, 5, 30, 12, 11, 0, 2);  // needs 26 x 8 x 2 bytes
  EXPECT_EQ(Last_Window_Error, 3);
  EXPECT_EQ(Window_Count(), 0);
  Create_Screen(2, 25);
  EXPECT_EQ(Last_Window_Error, 3);
  // The failed creation left slot 2 empty, so restoring it reports 7, the same code as a slot that
  // was never created.
  Restore_Screen(2);
  EXPECT_EQ(Last_Window_Error, 7);
  platform::Set_Memory_Limit(8);
  Create_Screen(3, 25);
  EXPECT_EQ(Last_Window_Error, 3);
  platform::Set_Memory_Limit(std::nullopt);
  // With the limit lifted the same call succeeds and resets the error to 0. The count of 1 shows
  // that the failed attempt took no place on the stack.
  Make_Window(5, 5, 30, 12, 11, 0, 2);
  EXPECT_EQ(Last_Window_Error, 0);
  EXPECT_EQ(Window_Count(), 1);
}

TEST_F(WindowsTest, SavedScreensAndTheirErrors) {
  auto before = Snapshot();
  Create_Screen(11, 25);
  EXPECT_EQ(Last_Window_Error, 1);
  Save_Screen(11);
  EXPECT_EQ(Last_Window_Error, 1);
  // Slot 4 is a valid number but holds nothing, and the code depends on the operation: 7 for
  // restore, 6 for dispose, 8 for clear. Slot 11 is out of range and gives 1.
  Restore_Screen(4);
  EXPECT_EQ(Last_Window_Error, 7);
  EXPECT_EQ(Snapshot(), before);
  Dispose_Screen(4);
  EXPECT_EQ(Last_Window_Error, 6);
  Clear_Screen(4);
  EXPECT_EQ(Last_Window_Error, 8);

  // Created with 24 rows, saved with all 25.
  Create_Screen(1, 24);
  EXPECT_EQ(Last_Window_Error, 0);
  Save_Screen(1);
  EXPECT_EQ(Last_Window_Error, 0);
  // Wipes the display and moves the cursor, so the restore has to bring back all 25 rows and the
  // cursor position.
  Clear_Area(1, 1, 80, 25, 7, 0);
  Goto_XY(1, 1);
  Restore_Screen(1);
  EXPECT_EQ(Snapshot(), before);
  auto c = platform::Get_Cursor();
  EXPECT_EQ(c.Col, 6);
  EXPECT_EQ(c.Row, 2);

  // A fresh screen is blank in yellow on black; restoring it shows that.
  Create_Screen(2, 25);
  Restore_Screen(2);
  EXPECT_EQ(Ch(1, 1), ' ');
  // The low four bits hold the foreground, 14 for yellow, and the high bits the background, 0 for
  // black.
  EXPECT_EQ(At(80, 25), 0x0E);
  Dispose_Screen(2);
  EXPECT_EQ(Last_Window_Error, 0);
  Restore_Screen(2);
  EXPECT_EQ(Last_Window_Error, 7);
}

TEST_F(WindowsTest, ShowMessageKeyPutsBackItsCellsAndReturnsTheKey) {
  auto before = Snapshot();
  // Input is queued before the call because Show_Message_Key waits for it.
  machine().Mouse(39, 12);
  machine().Mouse(39, 9);  // a mouse code ends it like a key
  // Ninety characters starting at column 1 are wider than the 80-column row, so this also checks
  // that an overlong message leaves no cell changed.
  EXPECT_EQ(Show_Message_Key(1, 24, 14, 4, std::string(90, 'm')), 128);
  EXPECT_EQ(Snapshot(), before);
  machine().Type("x");
  EXPECT_EQ(Show_Message_Key(10, 5, 14, 4, "hello"), 'x');
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WindowsTest, CursorPlacementAndShapes) {
  Goto_XY(20, 40);  // below the screen: hidden, no bounds test
  EXPECT_EQ(platform::Get_Cursor().Row, 39);
  Goto_XY(5, 5);
  Place_Cursor(20, 40);  // ignored
  Place_Cursor(0, 3);    // ignored
  EXPECT_EQ(platform::Get_Cursor().Col, 4);
  EXPECT_EQ(platform::Get_Cursor().Row, 4);
  // The bottom right corner is the last position accepted; anything beyond it leaves the cursor
  // where it was.
  Place_Cursor(80, 25);
  EXPECT_EQ(platform::Get_Cursor().Col, 79);
  Block_Cursor();
  EXPECT_TRUE(platform::Cursor_Is_Block(platform::Get_Cursor()));
  Normal_Cursor();
  EXPECT_FALSE(platform::Cursor_Is_Block(platform::Get_Cursor()));
  // After this boot the cursor shapes use higher scan lines: the block ends at 13 and the normal
  // cursor starts at 12.
  Boot(false, false);
  Block_Cursor();
  EXPECT_EQ(platform::Get_Cursor().Bottom, 13);
  Normal_Cursor();
  EXPECT_EQ(platform::Get_Cursor().Top, 12);
}

}  // namespace
