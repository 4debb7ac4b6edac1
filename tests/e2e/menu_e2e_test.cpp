// The real binary in tmux: the main menu driven with the arrows and the hot
// letters, the information screens, and Quit To DOS leaving its banner.
#include <gtest/gtest.h>

#include <string>

#include "app/title.h"
#include "support/e2e.h"

namespace {

using testing_support::Cell_At;
using testing_support::Colours;
using testing_support::Expect_Centred;
using testing_support::Expect_Terminal_Restored;
using testing_support::Highlight_From_Start;
using testing_support::kBannerLine;
using testing_support::kKrovnestBinary;
using testing_support::Pane_Text;
using testing_support::Shows_Attr;
using testing_support::TmuxSession;
using testing_support::Wait_For_Highlight;

TEST(MenuE2E, GeneralInfoShowsTheGameInfoAKeyClosesItAndQuitLeavesTheBanner) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kKrovnestBinary));
  ASSERT_TRUE(Highlight_From_Start(t, 3, 2, " General Info ")) << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());

  // The bar: titles where the gap of 4 puts them, the hot letters in light
  // magenta, the rest cyan, the current pick blue on cyan.
  EXPECT_EQ(Pane_Text(t, 2, 2, 78),
            "    Exit    Dravik Corp     Zilvar Game     Editor System     Puzzle Sort     ");
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 14, 2), 0x0D, Colours::k16));  // D
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 15, 2), 0x03, Colours::k16));  // r
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 64, 2), 0x0D, Colours::k16));  // P
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 31, 2), 0x31, Colours::k16));  // i of Zilvar, picked
  EXPECT_EQ(Pane_Text(t, 27, 5, 18), "│► General Info ◄│");

  t.Send_Keys({"Enter"});
  const std::string spin = " Spin the wheel, guess the puzzle without going bankrupt. ";
  ASSERT_TRUE(t.Wait_For_Text(spin)) << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());
  EXPECT_EQ(Pane_Text(t, 64, 6, 11), " Game Info ");
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 64, 6), 0x1E, Colours::k16));  // yellow on blue
  Expect_Centred(t, 9, spin);
  Expect_Centred(t, 10, " During the game you want to try and get the best score. ");
  Expect_Centred(t, 11, " If you guess the puzzle, you get to add your own puzzle. ");
  Expect_Centred(t, 12, " This is a FUN game that is simple to play. ");
  Expect_Centred(t, 13, " See if you can get the highest score. ");
  Expect_Centred(t, 15, " In Zilvar \"y\" is always a consonant ");
  Expect_Centred(t, 18, " Hit Any Key ");
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 40, 9), 0x0D, Colours::k16));
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 40, 10), 0x0B, Colours::k16));
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 40, 15), 0x0C, Colours::k16));
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 40, 18), 0x0E, Colours::k16));
  EXPECT_EQ(Pane_Text(t, 5, 6, 1), "╒");   // style 4: double sides, single top
  EXPECT_EQ(Pane_Text(t, 4, 20, 1), "█");  // the shadow, dark grey blocks left and below
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 4, 20), 0x08, Colours::k16));
  EXPECT_EQ(t.Format("#{cursor_flag}"), "0");  // parked below the screen

  t.Send_Text("x");
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t.Shows(spin); })) << t.Dump();
  // Back on the menu with the same pull-down open and the same pick.
  EXPECT_TRUE(Wait_For_Highlight(t, " General Info ")) << t.Dump();
  EXPECT_EQ(Pane_Text(t, 4, 20, 1), "░");  // the shadow's cells came back

  // Esc in a pull-down closes it and stays on the bar.
  t.Send_Keys({"Escape"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t.Shows("General Info"); })) << t.Dump();
  EXPECT_TRUE(t.Shows("Zilvar Game"));

  // E on the bar is Exit's (it comes first), Q its only pick.
  t.Send_Text("e");
  ASSERT_TRUE(Wait_For_Highlight(t, " Quit To DOS ")) << t.Dump();
  t.Send_Text("q");
  EXPECT_EQ(t.Exit_Code(), 0) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("KROVNEST-ENDED")) << t.Dump();

  // Only the banner, on rows 2-4 centred, and the shell's output on row 7
  // where the cursor was left.
  auto screen = t.Screen();
  ASSERT_GE(screen.size(), 7u) << t.Dump();
  EXPECT_EQ(screen[0], "");
  Expect_Centred(t, 2, kBannerLine);
  Expect_Centred(t, 3, kRightsLine1);
  Expect_Centred(t, 4, kRightsLine2);
  EXPECT_EQ(screen[4], "");
  EXPECT_EQ(screen[5], "");
  EXPECT_EQ(screen[6], "KROVNEST-ENDED");
  EXPECT_FALSE(t.Shows("░")) << t.Dump();
  Expect_Terminal_Restored(t, false);
}

// Each information screen from its pull-down by hot letters; any key ends
// it and the menu is back on the same pick.
struct InfoScreen {
  const char* Name;
  const char* Keys;     // the hot letters on the bar, then in the pull-down
  const char* SubPick;  // as the pull-down shows it
  const char* Title;
  int TitleCol, TitleRow;
  const char* Line;  // one of its lines
};

class InfoScreenE2E : public ::testing::TestWithParam<InfoScreen> {};

TEST_P(InfoScreenE2E, OpensByHotLettersAndAKeyCloses) {
  SKIP_WITHOUT_TMUX();
  const InfoScreen& s = GetParam();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kKrovnestBinary));
  ASSERT_TRUE(t.Wait_For_Text("Puzzle Sort")) << t.Dump();
  t.Send_Text(std::string(1, s.Keys[0]));
  ASSERT_TRUE(t.Wait_For_Text(s.SubPick)) << t.Dump();
  t.Send_Text(std::string(1, s.Keys[1]));
  ASSERT_TRUE(t.Wait_For_Text(s.Line)) << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());
  EXPECT_EQ(Pane_Text(t, s.TitleCol, s.TitleRow, static_cast<int>(std::string(s.Title).size())),
            s.Title)
      << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t.Shows(s.Line); })) << t.Dump();
  EXPECT_TRUE(Wait_For_Highlight(t, s.SubPick)) << t.Dump();
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, InfoScreenE2E,
    ::testing::Values(InfoScreen{"Support", "ds", " Support Systems ", " Support Systems ", 63, 8,
                                 " listed in the included file SUPPORT.DOC"},
                      InfoScreen{"About", "zz", " Zilvar Info  ", " About Zilvar ", 56, 7,
                                 " Compiled On : "},
                      InfoScreen{"GameInfo", "zg", " General Info ", " Game Info ", 64, 6,
                                 " This is a FUN game that is simple to play. "}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
