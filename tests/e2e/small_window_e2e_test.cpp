// The real binary in a window too small for its 80 x 25 screen: the notice,
// keys not acted on, and the screen given back as it was once the window
// is large enough, at the title and inside each editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/title_screen.h"

namespace {

using testing_support::Expect_Terminal_Restored;
using testing_support::Expect_Title_Screen;
using testing_support::Highlight_From_Start;
using testing_support::kKrovnestBinary;
using testing_support::Make_Sample;
using testing_support::PaneCell;
using testing_support::Read_Bytes;
using testing_support::Shows_Title;
using testing_support::TmuxSession;
using testing_support::Window_Title_Is;

TEST(SmallWindowE2E, TooSmallWindowShowsANoticeTakesNoKeysAndRepaintsWhenLargeAgain) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kKrovnestBinary));
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();

  t.Resize(60, 20);
  ASSERT_TRUE(t.Wait_For_Text("at least 80 x 25")) << t.Dump();
  EXPECT_TRUE(t.Wait_For_Text("60 x 20"));
  // Keys typed now are not acted on (at the title any key would end it).
  t.Send_Text("x");
  t.Send_Keys({"Enter"});
  t.Resize(79, 25);
  ASSERT_TRUE(t.Wait_For_Text("79 x 25")) << t.Dump();

  t.Resize(80, 25);
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
  Expect_Title_Screen(t);
  EXPECT_FALSE(t.Exit_Code(0).has_value());

  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
  Expect_Terminal_Restored(t);
}

TEST(SmallWindowE2E, StartingInATooSmallWindowShowsTheNoticeUntilItGrows) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(70, 24);
  ASSERT_TRUE(t.Start(kKrovnestBinary));
  ASSERT_TRUE(t.Wait_For_Text("70 x 24")) << t.Dump();
  t.Resize(100, 30);  // larger than needed: the screen sits top left
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
  Expect_Title_Screen(t);
  EXPECT_EQ(t.Row(26), std::u32string(100, U' '));
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255);
  Expect_Terminal_Restored(t);
}

// Every cell but the clock's row, with the cursor: what "the same screen" means.
struct PaneState {
  std::vector<std::vector<PaneCell>> Rows;
  std::string Cursor;
  bool operator==(const PaneState&) const = default;
};

PaneState State_Of(const TmuxSession& t) {
  PaneState s;
  for (int row = 1; row <= 25; ++row)
    if (row != 23) s.Rows.push_back(t.Cells(row));
  s.Cursor = t.Format("#{cursor_x},#{cursor_y},#{cursor_flag}");
  return s;
}

struct ResizeCase {
  const char* Name;
  int Sub;
  const char* SubPick;
  const char* Title;
  const char* Second;  // shown once N has moved on
};

class ResizeE2E : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeE2E, TooSmallShowsTheNoticeIgnoresKeysAndGivesTheEditorBackAsItWas) {
  SKIP_WITHOUT_TMUX();
  const ResizeCase& c = GetParam();
  TmuxSession t;
  ASSERT_TRUE(Make_Sample(t, 6, 4, 7));
  const std::string puzzles = Read_Bytes(t.Work() + "/PUZZLES.FIL");
  const std::string users = Read_Bytes(t.Work() + "/ZILVAR.USR");
  ASSERT_TRUE(t.Start(kKrovnestBinary));
  ASSERT_TRUE(Highlight_From_Start(t, 4, c.Sub, c.SubPick)) << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Window_Title_Is(t, c.Title); })) << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());
  const PaneState before = State_Of(t);

  t.Resize(70, 20);
  ASSERT_TRUE(t.Wait_For_Text("at least 80 x 25")) << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());
  EXPECT_TRUE(t.Shows("70 x 20")) << t.Dump();
  EXPECT_FALSE(t.Shows(c.Title)) << t.Dump();
  // None of these may act: next, delete, add.
  t.Send_Text("nda");
  // Still too small: every key above was read (and dropped) before this.
  t.Resize(79, 25);
  ASSERT_TRUE(t.Wait_For_Text("79 x 25")) << t.Dump();

  t.Resize(80, 25);
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Window_Title_Is(t, c.Title); })) << t.Dump();
  EXPECT_TRUE(TmuxSession::Wait_For([&] { return State_Of(t) == before; })) << t.Dump();
  EXPECT_FALSE(t.Shows("at least 80 x 25"));

  // Keys count again.
  t.Send_Text("n");
  ASSERT_TRUE(t.Wait_For_Text(c.Second)) << t.Dump();
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
  Expect_Terminal_Restored(t);
  EXPECT_EQ(Read_Bytes(t.Work() + "/PUZZLES.FIL"), puzzles);
  EXPECT_EQ(Read_Bytes(t.Work() + "/ZILVAR.USR"), users);
}

INSTANTIATE_TEST_SUITE_P(Editors, ResizeE2E,
                         ::testing::Values(ResizeCase{"Puzzles", 1, " Puzzle Editor ",
                                                      " Puzzle Editor ", "Puzzle No #  : 2 "},
                                           ResizeCase{"Users", 2, " User Editor   ",
                                                      " User Editor ", "User Number #:  2"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
