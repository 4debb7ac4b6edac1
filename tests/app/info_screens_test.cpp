/*
 * Runs three information screens on the test machine and reads display memory to check what each
 * shows while it waits and that closing it puts everything back. Screens() holds the expected
 * frame, title, cursor and lines, and the tests loop over it or pick an entry by index. Every
 * check starts from a machine freshly booted over a pattern. Without scripted input a screen stops
 * with ScriptExhausted while its window is still open; with a key or mouse events it runs to its
 * end and is compared with an earlier snapshot.
 */
#include "app/info_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/title.h"
#include "platform/pc.h"
#include "support/machine.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

using testing_support::MachineTest;

// A text expected to be centred. Its column is worked out from its length, so the blanks at its
// ends count.
struct Line {
  int row;
  uint8_t fore;
  std::string text;
};

// Filled by position in Screens(), so a new field needs a value at the same place in each entry.
// The corners are 1-based and leave out the shadow.
struct Screen {
  const char* name;
  void (*show)();
  int x1, y1, x2, y2;
  uint8_t top_left;  // the border style shows in its corner
  bool shadow;
  const char* title;
  int title_col;
  int cursor_col, cursor_row;  // 0 when the cursor stays put
  std::vector<Line> lines;
};

// Some tests take entries 0 and 2 by number, so the order matters.
std::vector<Screen> Screens() {
  std::string rights1 = std::string(" ") + kRightsLine1 + " ";
  std::string rights2 = std::string(" ") + kRightsLine2 + " ";
  return {
      {"support",
       Show_Support_Screen,
       1,
       8,
       80,
       16,
       214,
       false,
       " Support Systems ",
       63,
       15,
       40,
       {{10, 12, " If you have any comments, suggestions or bug reports please address them  "},
        {13, 12, " listed in the included file SUPPORT.DOC" + std::string(35, ' ')},
        {15, 14, " Hit Any Key "}}},
      {"about",
       Show_About_Screen,
       10,
       7,
       70,
       19,
       213,
       true,
       " About Zilvar ",
       56,
       0,
       0,
       {{9, 15, " Zilvar & Krovnest v2.10 "},
        {11, 13, " Compiled On : Oct 24, 1994 "},
        {13, 13, rights1},
        {15, 13, rights2},
        {17, 14, " Written with the Krovnest Text Toolkit v1.0 "}}},
      {"game info",
       Show_Game_Info,
       5,
       6,
       75,
       19,
       213,
       true,
       " Game Info ",
       64,
       18,
       40,
       {{9, 13, " Spin the wheel, guess the puzzle without going bankrupt. "},
        {10, 11, " During the game you want to try and get the best score. "},
        {11, 11, " If you guess the puzzle, you get to add your own puzzle. "},
        {12, 13, " This is a FUN game that is simple to play. "},
        {13, 13, " See if you can get the highest score. "},
        {15, 12, " In Zilvar \"y\" is always a consonant "},
        {18, 14, " Hit Any Key "}}},
  };
}

class InfoScreensTest : public MachineTest {
 protected:
  void SetUp() override { Boot_Over_A_Pattern(); }
  // A fresh machine with every cell a different character and colour, so a
  // cell a screen fails to put back shows.
  void Boot_Over_A_Pattern() {
    Boot(true, true);
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        Fast_Write(col, row, static_cast<uint8_t>(row * 7 + col),
                   std::string(1, static_cast<char>('A' + (row + col * 2) % 26)));
    // Expect_All_Back looks for this position again, as the 0-based column 6 and row 2.
    Goto_XY(7, 3);
    Cursor_Size(6, 7);
  }
  // Shows the screen and stops while it waits for its key.
  static void Show_Until_It_Waits(const Screen& s) {
    // No key is scripted, so the wait for one throws and the window stays on the display for the
    // checks that follow.
    EXPECT_THROW(s.show(), platform::ScriptExhausted) << s.name;
  }
  // The screen as before, apart from the status row's cleared middle.
  static void Expect_All_Back(const std::vector<uint16_t>& before, const char* name) {
    auto now = Snapshot();
    for (int i = 0; i < 25 * 80; ++i) {
      // Cell 85, for example, is row 2, column 6.
      int row = i / 80 + 1, col = i % 80 + 1;
      // Columns 17 to 62 are 46 cells. They are left out here because they must end up blank in
      // colour 0x07, which is checked after the loop.
      if (row == 25 && col >= 17 && col <= 62) continue;
      ASSERT_EQ(now[i], before[i]) << name << " at " << col << "," << row;
    }
    EXPECT_EQ(Text(17, 25, 46), std::string(46, ' ')) << name;
    EXPECT_EQ(At(17, 25), 0x07) << name;
    auto c = platform::Get_Cursor();
    EXPECT_EQ(c.Col, 6) << name;
    EXPECT_EQ(c.Row, 2) << name;
    EXPECT_EQ(Window_Count(), 0) << name;
  }
};

TEST_F(InfoScreensTest, WindowsTitlesLinesAndCursor) {
  for (const Screen& s : Screens()) {
    Boot_Over_A_Pattern();
    Show_Until_It_Waits(s);
    EXPECT_EQ(Window_Count(), 1) << s.name;
    EXPECT_EQ(Ch(s.x1, s.y1), s.top_left) << s.name;
    // The left border and the cell just inside it share one colour, so this checks the frame and
    // the filled area.
    EXPECT_EQ(At(s.x1, s.y1 + 1), Attr(3, 0)) << s.name;
    EXPECT_EQ(At(s.x1 + 1, s.y1 + 1), Attr(3, 0)) << s.name;
    std::string title = s.title;
    EXPECT_EQ(Text(s.title_col, s.y1, static_cast<int>(title.size())), title) << s.name;
    // The title ends right before the corner: " About Zilvar " has 14 characters from column 56,
    // and 56 + 14 = 70.
    EXPECT_EQ(s.title_col + static_cast<int>(title.size()), s.x2) << s.name;
    EXPECT_EQ(At(s.title_col, s.y1), Attr(14, 1)) << s.name;
    for (const Line& l : s.lines) {
      int len = static_cast<int>(l.text.size());
      // Half the length rounds down: " Hit Any Key " has 13 characters, so it starts at 40 - 6 =
      // 34 and ends at 46.
      int col = 40 - len / 2;
      EXPECT_EQ(Text(col, l.row, len), l.text) << s.name << " row " << l.row;
      EXPECT_EQ(At(col, l.row), Attr(l.fore, 0)) << s.name << " row " << l.row;
      // Together with the first cell this shows that the blanks at both ends carry the line's
      // colour too.
      EXPECT_EQ(At(col + len - 1, l.row), Attr(l.fore, 0)) << s.name << " row " << l.row;
    }
    auto c = platform::Get_Cursor();
    // A screen with 0 here must leave the cursor where the pattern put it.
    if (s.cursor_col) {
      EXPECT_EQ(c.Col + 1, s.cursor_col) << s.name;
      EXPECT_EQ(c.Row + 1, s.cursor_row) << s.name;  // off the screen: hidden
    } else {
      EXPECT_EQ(c.Col, 6) << s.name;
      EXPECT_EQ(c.Row, 2) << s.name;
    }
    EXPECT_EQ(Text(17, 25, 46), std::string(46, ' ')) << s.name;
  }
}

TEST_F(InfoScreensTest, TheImplementersLinesKeepTheirLengthsAndColours) {
  Show_Until_It_Waits(Screens()[0]);
  for (int row = 10; row <= 13; ++row) {
    // 75 characters: columns 3 to 77, inside the borders at 1 and 80.
    EXPECT_EQ(Ch(2, row), ' ') << row;
    EXPECT_EQ(At(2, row), Attr(3, 0)) << row;
    for (int col = 3; col <= 77; ++col) ASSERT_EQ(At(col, row), Attr(12, 0)) << col << "," << row;
    EXPECT_EQ(At(78, row), Attr(3, 0)) << row;
  }
  // The two rows are joined so that each detail may stand on either of them.
  std::string contacts = Text(3, 11, 75) + Text(3, 12, 75);
  EXPECT_NE(contacts.find("Dravik Corp"), std::string::npos);
  EXPECT_NE(contacts.find("example.com"), std::string::npos);
  EXPECT_NE(contacts.find("555-0100"), std::string::npos);
  // Steps back one from the last character that is not a blank and takes two: row 12 must end in
  // "is", which row 13 continues with "listed in the included file".
  EXPECT_EQ(Text(3, 12, 75).substr(Text(3, 12, 75).find_last_not_of(' ') - 1, 2), "is");

  Boot_Over_A_Pattern();
  Show_Until_It_Waits(Screens()[2]);
  // The opening line fills the inside from 6 to 74, a blank at each end.
  EXPECT_EQ(Ch(6, 8), ' ');
  EXPECT_NE(Ch(7, 8), ' ');
  EXPECT_NE(Ch(73, 8), ' ');
  EXPECT_EQ(Ch(74, 8), ' ');
  for (int col = 6; col <= 74; ++col) ASSERT_EQ(At(col, 8), Attr(13, 0)) << col;
  EXPECT_EQ(At(5, 8), Attr(3, 0));
  EXPECT_EQ(At(75, 8), Attr(3, 0));
}

TEST_F(InfoScreensTest, AnyKeyPutsBackWhatTheWindowCoveredShadowIncluded) {
  for (const Screen& s : Screens()) {
    Boot_Over_A_Pattern();
    // Taken after the boot and before the screen opens, so it holds exactly what the window will
    // cover.
    auto before = Snapshot();
    machine().Type("k");
    s.show();
    // The screen must have used up the one key it was given.
    EXPECT_EQ(machine().Remaining(), 0u) << s.name;
    Expect_All_Back(before, s.name);
  }
  // The shadow of Game Info is in column 4 and on row 20 while it is shown.
  Boot_Over_A_Pattern();
  Show_Until_It_Waits(Screens()[2]);
  // The window spans rows 6 to 19, and its shadow lies one row lower, from 7 to 20.
  for (int row = 7; row <= 20; ++row) EXPECT_EQ(Ch(4, row), 219) << row;
  EXPECT_EQ(At(4, 20), Attr(8, 0));
  EXPECT_EQ(Ch(40, 20), 219);
}

TEST_F(InfoScreensTest, MouseMovementAndButtonsCloseThemToo) {
  // Each entry differs from the starting point 39,12 in one way: six columns right, three rows
  // down, two rows up, the left button or the right button.
  struct Move {
    int col, row;
    bool left, right;
  } moves[] = {{45, 12, false, false},
               {39, 15, false, false},
               {39, 10, false, false},
               {39, 12, true, false},
               {39, 12, false, true}};
  for (const Screen& s : Screens()) {
    for (const Move& m : moves) {
      Boot_Over_A_Pattern();
      auto before = Snapshot();
      // The first event gives the starting position and the second the change. No key is scripted,
      // so the screen has to close because of the mouse alone.
      machine().Mouse(39, 12);
      machine().Mouse(m.col, m.row, m.left, m.right);
      s.show();
      Expect_All_Back(before, s.name);
    }
  }
}

}  // namespace
