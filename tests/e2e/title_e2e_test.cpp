// The real binary in tmux: the title screen, the clock, Ctrl-C, signals,
// a window that is too small, and the terminal given back afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <regex>
#include <string>

#include "support/e2e.h"

namespace {

using testing_support::Expect_Terminal_Restored;
using testing_support::TmuxSession;
using testing_support::U32_To_Utf8;

const std::string& kBinary = testing_support::kKrovnestBinary;
const std::u32string kTitle = U" Zilvar & Krovnest vs 2.10 ";

bool Shows_Title(const TmuxSession& t) {
  return t.Row(12).find(kTitle) != std::u32string::npos;
}

// The clock as the pane shows it on row 23, wherever it stands: 12
// characters ("9:40:12 a.m.") or 13 (" 1:05:00 p.m.", "10:00:00 a.m.").
const std::regex kClock("[ 0-9]?[0-9]:[0-5][0-9]:[0-5][0-9] [ap]\\.m\\.");

std::string Clock(const TmuxSession& t) {
  std::string row = U32_To_Utf8(t.Row(23));
  std::smatch m;
  return std::regex_search(row, m, kClock) ? m.str() : std::string();
}

bool Clock_Shown(const TmuxSession& t) {
  return !Clock(t).empty();
}

void Expect_Title_Screen(const TmuxSession& t) {
  auto screen = t.Screen();
  ASSERT_GE(screen.size(), 25u) << t.Dump();
  for (int row = 4; row <= 21; ++row) {
    std::u32string r = t.Row(row);
    ASSERT_GE(r.size(), 80u) << "row " << row << "\n" << t.Dump();
    EXPECT_EQ(r[0], U'░') << "row " << row;
    EXPECT_EQ(r[79], U'░') << "row " << row;
    if (row != 12 && row != 14 && row != 16) {
      EXPECT_EQ(r.substr(0, 80), std::u32string(80, U'░')) << "row " << row;
    }
  }
  EXPECT_EQ(t.Row(12).find(kTitle), 26u) << t.Dump();
  EXPECT_EQ(t.Row(22).substr(0, 80), std::u32string(80, U'─')) << t.Dump();
  EXPECT_EQ(t.Row(24).substr(0, 80), std::u32string(80, U'─')) << t.Dump();
  std::string row23 = U32_To_Utf8(t.Row(23));
  EXPECT_TRUE(std::regex_search(
      row23, std::regex("^ (Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday) "
                        "[A-Z][a-z]+ [0-9]{1,2}, [0-9]{4} ")))
      << row23;
  EXPECT_TRUE(Clock_Shown(t)) << row23;
}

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
  EXPECT_TRUE(t.Wait_For_Text("Zilvar & Krovnest.")) << t.Dump();
  EXPECT_TRUE(t.Wait_For_Text("All Rights Reserved")) << t.Dump();
  EXPECT_FALSE(t.Wait_For_Text("░", 0)) << t.Dump();
}

TEST(TitleE2E, TooSmallWindowShowsANoticeTakesNoKeysAndRepaintsWhenLargeAgain) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kBinary));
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

TEST(TitleE2E, OtherTerminalTypesShowTheTitle) {
  SKIP_WITHOUT_TMUX();
  for (const char* term : {"xterm", "xterm-256color", "screen", "vt100", "linux", "rxvt"}) {
    SCOPED_TRACE(term);
    TmuxSession t;
    ASSERT_TRUE(t.Start(kBinary, term));
    ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
    Expect_Title_Screen(t);
    bool alternate = t.Format("#{alternate_on}") == "1";
    t.Send_Keys({"C-c"});
    EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
    Expect_Terminal_Restored(t, alternate);
  }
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

TEST(TitleE2E, MonochromeTerminalShowsAttributesNotColours) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kBinary, "vt100"));
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
  for (int row : {12, 22, 23}) {
    for (const auto& cell : t.Cells(row)) {
      EXPECT_EQ(cell.Fore, -1) << "row " << row;
      EXPECT_EQ(cell.Back, -1) << "row " << row;
    }
  }
  EXPECT_EQ(t.Format("#{mouse_any_flag}"), "0");  // no mouse asked of a vt100
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255);
  Expect_Terminal_Restored(t, false);
}

TEST(TitleE2E, WithoutAUtf8LocaleLinesUseTheTerminalsLineDrawing) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kBinary, "tmux-256color", "C"));
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
  // ACS: q is the horizontal line, a the shade.
  for (auto [row, ch] : {std::pair{22, U'q'}, {24, U'q'}, {5, U'a'}}) {
    auto cells = t.Cells(row);
    ASSERT_GE(cells.size(), 80u) << t.Dump();
    for (int col = 0; col < 80; ++col) {
      EXPECT_EQ(cells[col].Ch, ch) << row << "," << col;
      EXPECT_TRUE(cells[col].Acs) << row << "," << col;
    }
  }
  EXPECT_EQ(t.Row(12).find(kTitle), 26u) << t.Dump();
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255);
  Expect_Terminal_Restored(t);
}

TEST(TitleE2E, TermAndHangupSignalsGiveTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TmuxSession t;
    ASSERT_TRUE(t.Start(kBinary));
    int pid = t.Program_Pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
    ASSERT_EQ(kill(pid, sig), 0);
    EXPECT_EQ(t.Exit_Code(), 128 + sig) << t.Dump();
    Expect_Terminal_Restored(t);
  }
}

TEST(TitleE2E, ACrashStillGivesTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kBinary));
  int pid = t.Program_Pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
  ASSERT_EQ(kill(pid, SIGSEGV), 0);
  auto code = t.Exit_Code();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  Expect_Terminal_Restored(t);
}

TEST(TitleE2E, StartingInATooSmallWindowShowsTheNoticeUntilItGrows) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(70, 24);
  ASSERT_TRUE(t.Start(kBinary));
  ASSERT_TRUE(t.Wait_For_Text("70 x 24")) << t.Dump();
  t.Resize(100, 30);  // larger than needed: the screen sits top left
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
  Expect_Title_Screen(t);
  EXPECT_EQ(t.Row(26), std::u32string(100, U' '));
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255);
  Expect_Terminal_Restored(t);
}

// A terminal whose type is unset, unknown or cannot address the cursor: the
// message says which, suggests a value, and the status (3) is not the one of
// no terminal at all (1).
TEST(TitleE2E, TerminalTypesThatCannotHoldAScreenAreAnError) {
  SKIP_WITHOUT_TMUX();
  struct Case {
    const char* term;
    const char* says;
  } cases[] = {
      {"", "krovnest: TERM is not set"},
      {"dumb", "krovnest: the terminal type 'dumb' cannot address the cursor"},
      {"no-such-terminal", "krovnest: TERM=no-such-terminal names no terminal known here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    TmuxSession t(200, 25);
    ASSERT_TRUE(t.Start(kBinary, c.term));
    EXPECT_EQ(t.Exit_Code(), 3) << t.Dump();
    EXPECT_TRUE(t.Wait_For_Text(c.says)) << t.Dump();
    EXPECT_TRUE(t.Wait_For_Text("for example TERM=tmux-256color")) << t.Dump();  // we are in tmux
    EXPECT_EQ(t.Stty_After(), t.Stty_Before());
  }
}

TEST(TitleE2E, NoTerminalOnStandardInputIsAnError) {
  std::string cmd = "'" + kBinary + "' < /dev/null > /dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
