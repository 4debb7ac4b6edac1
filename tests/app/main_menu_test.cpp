/*
 * Drives the main menu loop with scripted keys and checks the text screen it leaves, cell by cell.
 * A test queues its keys first and then runs the loop, which returns when Quit To DOS is picked or
 * throws ScriptExhausted once it needs a key the script lacks. Expected positions come from one
 * table of main picks, and the title screen captured before the loop runs stands for what the menu
 * must leave uncovered. Tests that try several cases set up a fresh machine for each, so that none
 * starts from where the last one ended. Screen columns and rows count from 1 here, the platform
 * cursor from 0.
 */
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/title.h"
#include "common/shell.h"
#include "platform/pc.h"
#include "support/machine.h"
#include "support/title_screen.h"
#include "tui/keys.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

using testing_support::FolderTest;

// The numbers depend on each other: box_bottom is 4 plus the number of subs, and box_right is
// box_left + 3 + the length of a sub text. For Exit that is 4 + 1 = 5 and 2 + 3 + 13 = 18. The
// texts of one pull-down are padded to equal length, so a changed text moves the border too.
struct MainPick {
  const char* title;
  int title_col;
  int box_left, box_right, box_bottom;
  std::vector<std::string> subs;
  std::string hot;  // hot letters of the sub picks
};

// Entry k - 1 describes main pick k, in the order of the bar from left to right. The table is
// built on the first call and lives until the program ends, so references into it stay valid.
const std::vector<MainPick>& Picks() {
  static const std::vector<MainPick> picks = {
      {"Exit", 6, 2, 18, 5, {" Quit To DOS "}, "Q"},
      {"Dravik Corp ", 14, 11, 31, 5, {" Support Systems "}, "S"},
      {"Zilvar Game ", 30, 27, 44, 6, {" Zilvar Info  ", " General Info "}, "ZG"},
      {"Editor System ",
       46,
       43,
       61,
       9,
       {" Puzzle Editor ", " User Editor   ", " Print Puzzles ", " Print Users   ",
        " Clean Puzzles "},
       "PUPPC"},
      {"Puzzle Sort ",
       64,
       61,
       79,
       8,
       {" Sort by Title ", " Sort by Type  ", " Sort by Author", " Sort by Date  "},
       "SSSS"},
  };
  return picks;
}

class MainMenuTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    Reset();
  }
  // A fresh machine in the same folder, with the title screen drawn.
  void Reset() {
    Boot(true, true);
    Draw_Title_Screen();
    // Taken before the menu loop draws anything, so a later difference from it is the menu's
    // doing.
    backdrop_ = Snapshot();
  }
  // Only queues the keys; nothing moves until the loop runs and reads them. The menu starts on
  // Exit, so Right(k - 1) leads to main pick k.
  void Right(int n) {
    for (int i = 0; i < n; ++i) machine().Extended(scan::kRight);
  }
  // On the bar the first Down opens the pull-down on its first sub pick, so Down(n) from there
  // ends on sub pick n.
  void Down(int n) {
    for (int i = 0; i < n; ++i) machine().Extended(scan::kDown);
  }
  // The character code, then the keyboard scan code.
  void Enter() { machine().Key(13, 28); }
  void Esc() { machine().Key(27, 1); }
  // Runs the loop until it waits for a key that is not in the script: the
  // screen then shows the menu as the operator would see it.
  void Run_Until_It_Waits() { EXPECT_THROW(Main_Menu_Loop(), platform::ScriptExhausted); }

  // The bar with main pick `current` highlighted.
  void Expect_Bar(int current) {
    // Single-line box characters of code page 437: corners 218, 191, 192 and 217, with 179 for the
    // sides.
    EXPECT_EQ(Ch(1, 1), 218);
    EXPECT_EQ(Ch(80, 1), 191);
    EXPECT_EQ(Ch(1, 2), 179);
    EXPECT_EQ(Ch(80, 2), 179);
    EXPECT_EQ(Ch(1, 3), 192);
    EXPECT_EQ(Ch(80, 3), 217);
    EXPECT_EQ(At(1, 1), Attr(11, 0));
    for (int k = 1; k <= 5; ++k) {
      const MainPick& p = Picks()[k - 1];
      std::string title = p.title;
      int len = static_cast<int>(title.size());
      EXPECT_EQ(Text(p.title_col, 2, len), title) << k;
      EXPECT_EQ(Ch(p.title_col - 1, 2), ' ') << k;
      if (k == current) {
        for (int col = p.title_col; col < p.title_col + len; ++col)
          EXPECT_EQ(At(col, 2), Attr(1, 3)) << k;
      } else {
        EXPECT_EQ(At(p.title_col, 2), Attr(13, 0)) << k;  // the hot letter is the first
        for (int col = p.title_col + 1; col < p.title_col + len; ++col)
          EXPECT_EQ(At(col, 2), Attr(3, 0)) << k;
      }
    }
  }
  // Main pick k's pull-down, sub pick `current` highlighted.
  void Expect_Pull_Down(int k, int current) {
    const MainPick& p = Picks()[k - 1];
    int l = p.box_left, r = p.box_right, b = p.box_bottom;
    // 194 is a line with a branch downwards: the sides of the pull-down hang from the bar's lower
    // border in row 3.
    EXPECT_EQ(Ch(l, 3), 194) << k;
    EXPECT_EQ(Ch(r, 3), 194) << k;
    EXPECT_EQ(Ch(l, b), 192) << k;
    EXPECT_EQ(Ch(r, b), 217) << k;
    EXPECT_EQ(At(l, b), Attr(11, 0)) << k;
    EXPECT_EQ(Text(l + 1, b, r - l - 1), std::string(r - l - 1, static_cast<char>(196))) << k;
    // The cells just outside the box must still show the title screen. Index (row - 1) * 80 + col
    // - 1 with row 4 and column l - 1 gives 3 * 80 + l - 2; the mask keeps the character and drops
    // the colour.
    EXPECT_EQ(Ch(l - 1, 4), backdrop_[3 * 80 + l - 2] & 0xFF) << k;
    EXPECT_EQ(Ch(r + 1, 4), backdrop_[3 * 80 + r] & 0xFF) << k;
    EXPECT_EQ(Ch(l, b + 1), backdrop_[b * 80 + l - 1] & 0xFF) << k;
    for (int j = 1; j <= static_cast<int>(p.subs.size()); ++j) {
      const std::string& text = p.subs[j - 1];
      int row = 3 + j, len = static_cast<int>(text.size());
      EXPECT_EQ(Ch(l, row), 179) << k << "," << j;
      EXPECT_EQ(Ch(r, row), 179) << k << "," << j;
      // The text starts at l + 2 because l + 1 is kept for the left marker of the highlighted
      // pick.
      EXPECT_EQ(Text(l + 2, row, len), text) << k << "," << j;
      if (j == current) {
        // The highlighted pick stands between two arrowheads, 16 and 17, one cell before and one
        // after its text.
        EXPECT_EQ(Ch(l + 1, row), 16) << k << "," << j;
        EXPECT_EQ(Ch(l + 2 + len, row), 17) << k << "," << j;
        EXPECT_EQ(At(l + 1, row), Attr(1, 7)) << k << "," << j;
        EXPECT_EQ(At(l + 2 + len, row), Attr(1, 7)) << k << "," << j;
      } else {
        EXPECT_EQ(Ch(l + 1, row), ' ') << k << "," << j;
        EXPECT_EQ(At(l + 1, row), Attr(3, 0)) << k << "," << j;
        // Every sub pick starts with a blank: its hot letter is the second character.
        EXPECT_EQ(Ch(l + 3, row), static_cast<uint8_t>(p.hot[j - 1])) << k << "," << j;
        EXPECT_EQ(At(l + 3, row), Attr(13, 0)) << k << "," << j;
        EXPECT_EQ(At(l + 4, row), Attr(3, 0)) << k << "," << j;
      }
    }
  }
  // Nothing of a pull-down: the backdrop below the bar.
  void Expect_No_Pull_Down() {
    // Stops at row 22 because the clock is shown in row 23 and may differ from the captured
    // screen. The ASSERT leaves this helper at the first wrong cell, which avoids a flood of
    // failures.
    for (int row = 4; row <= 22; ++row)
      for (int col = 1; col <= 80; ++col)
        ASSERT_EQ(Snapshot()[(row - 1) * 80 + col - 1], backdrop_[(row - 1) * 80 + col - 1])
            << col << "," << row;
  }
  void Expect_Quit_Banner() {
    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_EQ(Text(31, 2, 18), testing_support::kBannerLine);
    EXPECT_EQ(At(31, 2), Attr(11, 0));
    std::string r1 = kRightsLine1, r2 = kRightsLine2;
    // Centres a line on column 40: a text of 20 characters would start at column 30.
    int c1 = 40 - static_cast<int>(r1.size()) / 2, c2 = 40 - static_cast<int>(r2.size()) / 2;
    EXPECT_EQ(Text(c1, 3, static_cast<int>(r1.size())), r1);
    EXPECT_EQ(At(c1, 3), Attr(11, 0));
    EXPECT_EQ(Text(c2, 4, static_cast<int>(r2.size())), r2);
    for (int row = 5; row <= 25; ++row) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(At(1, 10), 0x07);
    auto c = platform::Get_Cursor();
    EXPECT_EQ(c.Col, 0);
    EXPECT_EQ(c.Row, 6);  // row 7: the shell's prompt comes next
    EXPECT_TRUE(platform::Keep_Screen());
    // The kept text has no trailing blanks, and its line ends match the cursor: one for the empty
    // row 1, one each after rows 2 and 3, and three after row 4, which leads to row 7.
    EXPECT_EQ(platform::Kept_Screen_Text(),
              "\n" + std::string(30, ' ') + testing_support::kBannerLine + "\n" +
                  std::string(c1 - 1, ' ') + r1 + "\n" + std::string(c2 - 1, ' ') + r2 + "\n\n\n");
    EXPECT_EQ(machine().Remaining(), 0u);
  }

  // One word per screen cell, row by row, 80 to a row: the character in the low byte, the colours
  // in the high byte.
  std::vector<uint16_t> backdrop_;
};

TEST_F(MainMenuTest, TheDefinitionHoldsItsNineteenStrings) {
  MenuDefinition d = Main_Menu_Definition();
  EXPECT_EQ(d[0], "\\Exit");
  EXPECT_EQ(d[2], "\\Dravik Corp ");
  EXPECT_EQ(d[16], " Sort by Author");
  EXPECT_EQ(d[18], "\\\\");
  // The 5 main picks, 13 sub picks and the closing entry fill 0 to 18; the slots after them must
  // be empty.
  for (int i = 19; i < 60; ++i) EXPECT_EQ(d[i], "") << i;
}

TEST_F(MainMenuTest, FirstCallStartsOnExitWithTheBarAlone) {
  Run_Until_It_Waits();
  Expect_Bar(1);
  Expect_No_Pull_Down();
  EXPECT_EQ(Text(17, 25, 46), std::string(46, ' '));
  auto c = platform::Get_Cursor();
  EXPECT_EQ(c.Col + 1, 6);
  EXPECT_EQ(c.Row + 1, 2);
}

TEST_F(MainMenuTest, EveryPullDownAtItsColumnsAndRows) {
  for (int k = 1; k <= 5; ++k) {
    Reset();
    Right(k - 1);
    Down(1);
    Run_Until_It_Waits();
    Expect_Bar(k);
    Expect_Pull_Down(k, 1);
  }
}

TEST_F(MainMenuTest, HotLettersOnTheBar) {
  struct Case {
    const char* keys;
    int main;
  } cases[] = {{"e", 1}, {"E", 1}, {"d", 2}, {"z", 3}, {"p", 5}};
  for (auto c : cases) {
    Reset();
    machine().Type(c.keys);
    Run_Until_It_Waits();
    Expect_Bar(c.main);  // E opens Exit, never Editor System
    Expect_Pull_Down(c.main, 1);
  }
}

TEST_F(MainMenuTest, QuitLeavesTheBanner) {
  struct Case {
    const char* name;
    // Character and scan code of each key; a character of 0 marks an extended key such as an
    // arrow.
    std::vector<std::pair<uint8_t, uint8_t>> keys;
  } cases[] = {
      {"enter enter", {{13, 28}, {13, 28}}},
      {"enter q", {{13, 28}, {'q', 16}}},
      {"e Q", {{'e', 18}, {'Q', 16}}},
      {"round the bar and back", {{0, scan::kLeft}, {0, scan::kRight}, {0, scan::kDown}, {13, 28}}},
  };
  // In the last case Left must wrap from Exit to the far end for Right to come back to Exit. If
  // Left did nothing, Right would reach Dravik Corp and the loop would not quit.
  for (auto& c : cases) {
    Reset();
    for (auto [ch, sc] : c.keys) machine().Key(ch, sc);
    // Called directly, since quitting must make the loop return; running out of keys would throw
    // and fail the test.
    Main_Menu_Loop();
    SCOPED_TRACE(c.name);
    Expect_Quit_Banner();
  }
}

TEST_F(MainMenuTest, PrintUsersComesBackWithEditorSystemOpenOnPrintUsers) {
  Right(3);
  Down(4);  // opens, then Puzzle Editor -> Print Users
  Enter();
  machine().Type("x");  // answers the listing if it asks; the menu ignores it
  Run_Until_It_Waits();
  Expect_Bar(4);
  Expect_Pull_Down(4, 4);
}

TEST_F(MainMenuTest, EscInAPullDownClosesItAndEscOnTheBarStartsOverOnExit) {
  Right(2);
  Down(2);  // Zilvar Game, General Info
  Esc();    // closes the pull-down
  Run_Until_It_Waits();
  Expect_Bar(3);
  Expect_No_Pull_Down();

  // Esc on the bar: Main 0 with the last Sub; the menu comes back on Exit, open.
  Reset();
  Right(2);
  Down(2);
  Esc();
  Esc();
  Run_Until_It_Waits();
  Expect_Bar(1);
  // The pull-down that was left stood on sub pick 2, but Exit has just one, so the highlight is
  // expected on 1.
  Expect_Pull_Down(1, 1);

  // Sub 0 as well: the bar alone.
  Reset();
  Right(2);
  Esc();
  Run_Until_It_Waits();
  Expect_Bar(1);
  Expect_No_Pull_Down();
}

TEST_F(MainMenuTest, InformationScreensOpenFromTheMenuAndReturnToIt) {
  struct Case {
    const char* keys;
    int main, sub;
    const char* title;
    int title_col, title_row;
  } cases[] = {{"ds", 2, 1, " Support Systems ", 63, 8},
               {"zz", 3, 1, " About Zilvar ", 56, 7},
               {"zg", 3, 2, " Game Info ", 64, 6}};
  for (auto c : cases) {
    Reset();
    // The first letter opens a pull-down from the bar, the second picks the sub pick with that hot
    // letter.
    machine().Type(c.keys);
    Run_Until_It_Waits();
    std::string title = c.title;
    EXPECT_EQ(Text(c.title_col, c.title_row, static_cast<int>(title.size())), title);
    EXPECT_EQ(Window_Count(), 1);
    // The bar and the pull-down stay behind the window.
    EXPECT_EQ(At(Picks()[c.main - 1].title_col, 2), Attr(1, 3));

    // The first run stopped inside the information screen. The same keys are played again on a
    // fresh machine, now with one more to close it.
    Reset();
    machine().Type(c.keys);
    machine().Type("k");  // closes the screen
    Run_Until_It_Waits();
    EXPECT_EQ(Window_Count(), 0);
    Expect_Bar(c.main);
    Expect_Pull_Down(c.main, c.sub);
    EXPECT_EQ(machine().Remaining(), 0u);
  }
}

// A scripted machine that keeps a copy of the screen each time the program
// presents it outside a wait (before long file work).
class PresentRecorder : public platform::ScriptedBackend {
 public:
  // The copy is made at once because display memory is overwritten by later drawing; by the end of
  // the run the sort window is gone from it.
  void Present() override {
    ScriptedBackend::Present();
    Shots.push_back(std::vector<uint16_t>(std::begin(platform::Display_Memory),
                                          std::end(platform::Display_Memory)));
  }
  std::vector<std::vector<uint16_t>> Shots;
};

TEST_F(MainMenuTest, SortPicksShowTheirWindowBeforeTheSortAndComeBack) {
  const char* titles[] = {" Sort by Title ", " Sort by Type ", " Sort by Author ",
                          " Sort by Date "};
  const char* messages[] = {"Sort Puzzle File by Puzzle Title", "Sort Puzzle File by Puzzle Type",
                            "Sort Puzzle File by Author Name", "Sort Puzzle File by Puzzle Date"};
  for (int k = 1; k <= 4; ++k) {
    auto recorder = std::make_unique<PresentRecorder>();
    // The plain pointer is taken before the move empties recorder. It stays good while machine_
    // owns the object, which is until the next round replaces it.
    PresentRecorder* shots = recorder.get();
    machine_ = std::move(recorder);
    platform::Install_Backend(machine_.get());
    Start_Up();
    Draw_Title_Screen();
    // An empty file is enough: the window has to appear even with nothing to sort. backdrop_ is
    // not taken again here, so Expect_Pull_Down compares with the title screen from SetUp.
    Write_File("PUZZLES.FIL", "");
    Right(4);
    Down(k);
    Enter();
    Run_Until_It_Waits();
    ASSERT_GE(shots->Shots.size(), 1u) << k;
    const std::vector<uint16_t>& shot = shots->Shots.front();
    auto ch = [&](int col, int row) { return shot[(row - 1) * 80 + col - 1] & 0xFF; };
    auto at = [&](int col, int row) { return shot[(row - 1) * 80 + col - 1] >> 8; };
    auto text = [&](int col, int row, int n) {
      std::string t;
      for (int i = 0; i < n; ++i) t += static_cast<char>(ch(col + i, row));
      return t;
    };
    // 201 and 188 are double-line corners, so the window spans columns 12 to 68 and rows 16 to 20.
    EXPECT_EQ(ch(12, 16), 201) << k;
    EXPECT_EQ(ch(68, 20), 188) << k;
    EXPECT_EQ(at(12, 16), Attr(11, 0)) << k;
    std::string title = titles[k - 1], message = messages[k - 1];
    int title_len = static_cast<int>(title.size()), message_len = static_cast<int>(message.size());
    // The title ends right before the corner: " Sort by Title " has 15 characters and fills
    // columns 53 to 67.
    EXPECT_EQ(text(68 - title_len, 16, title_len), title) << k;
    EXPECT_EQ(at(68 - title_len, 16), Attr(14, 1)) << k;
    int col = 40 - message_len / 2;
    EXPECT_EQ(text(col, 18, message_len), message) << k;
    EXPECT_EQ(at(col, 18), Attr(13, 0)) << k;
    EXPECT_EQ(text(17, 25, 46), std::string(46, ' ')) << k;
    // Afterwards the window is gone and the menu is back on the pick.
    EXPECT_EQ(Window_Count(), 0) << k;
    Expect_Bar(5);
    Expect_Pull_Down(5, k);
  }
}

TEST_F(MainMenuTest, TheClockKeepsTickingWhileTheMenuWaits) {
  machine().Set_Now({1994, 10, 24, 1, 9, 30, 0, 0});
  Enter();
  // Each tick moves the clock on by one second while the loop waits, so three of them turn 9:30:00
  // into 9:30:03.
  machine().Tick();
  machine().Tick();
  machine().Tick();
  Run_Until_It_Waits();
  EXPECT_EQ(Text(66, 23, 12), "9:30:03 a.m.");
  EXPECT_EQ(At(66, 23), Attr(13, 0));
}

TEST_F(MainMenuTest, AfterSetColoursTheHotLettersStayCyan) {
  // What the editors do as they start; the loop sets HotFg only once, before it starts.
  static bool once;
  // A static keeps its value if the test is repeated in the same process, so it is cleared here.
  // It has to be static because the hook's lambda captures nothing.
  once = false;
  // The hook runs as the menu reads a key, so Set_Colours comes after the loop has set HotFg and
  // its colours stay in force when the bar is drawn again.
  MenuSettings.KeyHook = [](uint8_t&, uint8_t, uint8_t) {
    if (!once) Set_Colours();
    once = true;
  };
  machine().Type("ds");  // Support Systems
  machine().Type("k");
  Run_Until_It_Waits();
  // Expect_Bar would fail here, since it wants hot letters in colour 13; after Set_Colours they
  // have colour 3 like the rest of the title.
  EXPECT_EQ(At(6, 2), Attr(3, 0));   // E of Exit
  EXPECT_EQ(At(30, 2), Attr(3, 0));  // Z of Zilvar Game
  EXPECT_EQ(At(14, 2), Attr(1, 3));  // Dravik Corp still highlighted
}

}  // namespace
