// The real binary in tmux: the title screen, its clock at any hour, Ctrl-C
// and Quit To DOS, and the terminal given back afterwards.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/e2e.h"
#include "support/title_screen.h"

namespace {

using testing_support::Clock;
using testing_support::Clock_Shown;
using testing_support::Expect_Terminal_Restored;
using testing_support::Expect_Title_Screen;
using testing_support::kBannerLine;
using testing_support::Shows_Title;
using testing_support::TmuxSession;
using testing_support::U32_To_Utf8;

const std::string& kBinary = testing_support::kKrovnestBinary;

TEST(TitleE2E, ShowsTheTitleScreenWithATickingClockAndCtrlCEndsIt) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kBinary, "tmux-256color"));
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Clock_Shown(t); })) << t.Dump();
  Expect_Title_Screen(t);
  EXPECT_EQ(t.Format("#{mouse_any_flag}#{mouse_sgr_flag}"), "11");

  // Date and clock in light magenta (DOS 13, ANSI 13), the lines and the
  // title in light cyan (DOS 11, ANSI 14), on black; the shade light grey.
  auto cells = t.Cells(23);
  ASSERT_GE(cells.size(), 78u);
  EXPECT_EQ(cells[1].Fore, 13);
  EXPECT_EQ(cells[67].Fore, 13);
  EXPECT_EQ(cells[67].Back, 0);
  EXPECT_EQ(t.Cells(22)[0].Fore, 14);
  EXPECT_EQ(t.Cells(12)[30].Fore, 14);
  EXPECT_EQ(t.Cells(5)[0].Fore, 7);
  EXPECT_EQ(t.Cells(5)[0].Back, 0);

  std::string first = Clock(t);
  EXPECT_TRUE(TmuxSession::Wait_For([&] { return Clock(t) != first; }))
      << "the clock stood still at " << first;

  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
  Expect_Terminal_Restored(t);
}

TEST(TitleE2E, QuitToDosLeavesTheBannerOnTheNormalScreenAndEndsWith0) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kBinary));
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("Exit")) << t.Dump();
  t.Send_Keys({"Down"});
  ASSERT_TRUE(t.Wait_For_Text("Quit To DOS")) << t.Dump();
  t.Send_Keys({"Enter"});
  EXPECT_EQ(t.Exit_Code(), 0) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("KROVNEST-ENDED")) << t.Dump();
  EXPECT_EQ(t.Format("#{alternate_on}#{cursor_flag}#{mouse_any_flag}#{mouse_sgr_flag}"), "0100");
  EXPECT_EQ(t.Stty_After(), t.Stty_Before());
  EXPECT_TRUE(t.Wait_For_Text(kBannerLine)) << t.Dump();
  EXPECT_TRUE(t.Wait_For_Text("All Rights Reserved")) << t.Dump();
  EXPECT_FALSE(t.Wait_For_Text("░", 0)) << t.Dump();
}

// The clock's text at the hours where its length or form changes, in local
// time zones chosen so that the hour is pinned; on a terminal that keeps
// written blanks and on one that clears a row's end.
struct PinnedHour {
  int Hour;
  const char* Text;  // the hour as the clock writes it
  const char* Suffix;
};

class TitleAtHourE2E : public testing::TestWithParam<PinnedHour> {};

TEST_P(TitleAtHourE2E, TheClockStandsAtColumn66InItsOwnForm) {
  SKIP_WITHOUT_TMUX();
  const PinnedHour& h = GetParam();
  for (const char* term : {"tmux-256color", "vt100"}) {
    SCOPED_TRACE(term);
    TmuxSession t;
    t.Set_Local_Time(h.Hour);
    ASSERT_TRUE(t.Start(kBinary, term));
    ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t) && Clock_Shown(t); }))
        << t.Dump();
    Expect_Title_Screen(t);
    const std::string want = std::string("^") + h.Text + ":[0-5][0-9]:[0-5][0-9] " + h.Suffix;
    EXPECT_TRUE(std::regex_search(U32_To_Utf8(t.Row(23).substr(65)), std::regex(want)))
        << U32_To_Utf8(t.Row(23));
    t.Send_Keys({"C-c"});
    EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hours, TitleAtHourE2E,
    testing::Values(PinnedHour{0, "0", "a\\.m\\."}, PinnedHour{1, "1", "a\\.m\\."},
                    PinnedHour{9, "9", "a\\.m\\."}, PinnedHour{12, "12", "p\\.m\\."},
                    PinnedHour{13, " 1", "p\\.m\\."}, PinnedHour{23, "11", "p\\.m\\."}),
    [](const auto& info) { return "At" + std::to_string(info.param.Hour); });

}  // namespace
