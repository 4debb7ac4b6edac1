// The real binary under the terminal types sysops run it in: the title, the
// menu into the puzzle editor and back, and Quit, with the colours (or the
// monochrome attributes) each terminal can show; and a window made too
// small while an editor is open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/title.h"
#include "support/e2e.h"

namespace {

using testing_support::Cell_At;
using testing_support::Colours;
using testing_support::Expect_Terminal_Restored;
using testing_support::Highlight_From_Start;
using testing_support::kKrovnestBinary;
using testing_support::Make_Sample;
using testing_support::Pane_Text;
using testing_support::PaneCell;
using testing_support::Read_Bytes;
using testing_support::Shows_Attr;
using testing_support::TmuxSession;
using testing_support::Wait_For_Highlight;

struct Terminal {
  const char* Name;  // for the test's name
  const char* Term;
  Colours Mode;
};

int Centred(const std::string& text) {
  return 40 - static_cast<int>(text.size()) / 2;
}

void Expect_Centred(const TmuxSession& t, int row, const std::string& text) {
  EXPECT_EQ(Pane_Text(t, Centred(text), row, static_cast<int>(text.size())), text)
      << "row " << row << "\n"
      << t.Dump();
}

bool Title_Is(const TmuxSession& t, const std::string& title) {
  return Pane_Text(t, 78 - static_cast<int>(title.size()), 7, static_cast<int>(title.size())) ==
         title;
}

class TerminalTypeE2E : public ::testing::TestWithParam<Terminal> {};

TEST_P(TerminalTypeE2E, TitleMenuEditorAndQuit) {
  SKIP_WITHOUT_TMUX();
  const Terminal& term = GetParam();
  const Colours mode = term.Mode;
  TmuxSession t;
  ASSERT_TRUE(Make_Sample(t, 6, 3, 7));
  // The shell has written a screenful before the program starts; the quit
  // banner must not land among it, alternate screen or not.
  const std::string wrapper = t.Folder() + "/after-shell-output.sh";
  {
    std::ofstream script(wrapper);
    script << "#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do "
              "echo \"SHELL OUTPUT $i\"; done\nexec '"
           << kKrovnestBinary << "' \"$@\"\n";
  }
  ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
  ASSERT_TRUE(t.Start(wrapper, term.Term));
  ASSERT_TRUE(t.Wait_For_Text(" Zilvar & Krovnest vs 2.10 ")) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("Puzzle Sort")) << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());

  Expect_Centred(t, 12, " Zilvar & Krovnest vs 2.10 ");
  Expect_Centred(t, 14, std::string(" ") + kRightsLine1 + " ");
  Expect_Centred(t, 16, std::string(" ") + kRightsLine2 + " ");
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 30, 12), 0x0B, mode));
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 1, 5), 0x07, mode));
  EXPECT_EQ(Pane_Text(t, 2, 2, 78),
            "    Exit    Dravik Corp     Zilvar Game     Editor System     Puzzle Sort     ");
  // Hot letters light magenta, the other letters cyan, Exit picked.
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 14, 2), 0x0D, mode));  // D
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 15, 2), 0x03, mode));  // r
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 46, 2), 0x0D, mode));  // E of Editor System
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 7, 2), 0x31, mode));   // x of Exit, blue on cyan

  // Editor System, Puzzle Editor.
  t.Send_Keys({"Right", "Right", "Right", "Down"});
  ASSERT_TRUE(Wait_For_Highlight(t, " Puzzle Editor ")) << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Title_Is(t, " Puzzle Editor "); })) << t.Dump();
  const std::string puzzles = Read_Bytes(t.Work() + "/PUZZLES.FIL");
  auto field = [&](std::size_t at) {
    return std::string(puzzles.data() + at + 1, static_cast<uint8_t>(puzzles[at]));
  };
  ASSERT_TRUE(t.Wait_For_Text("Puzzle No #  : 1 ")) << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());
  EXPECT_TRUE(t.Shows("Total Puzzles #: 6 "));
  EXPECT_EQ(Pane_Text(t, 21, 11, static_cast<int>(field(0).size())), field(0));
  EXPECT_EQ(Pane_Text(t, 21, 12, static_cast<int>(field(21).size())), field(21));
  EXPECT_EQ(Pane_Text(t, 21, 13, static_cast<int>(field(72).size())), field(72));
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 64, 7), 0x1E, mode));   // title, yellow on blue
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 6, 9), 0x03, mode));    // a label, cyan
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 21, 9), 0x0C, mode));   // number, light red
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 67, 9), 0x0C, mode));   // count
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 21, 10), 0x0C, mode));  // date
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 21, 11), 0x0A, mode));  // type, light green
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 21, 12), 0x0E, mode));  // text, yellow
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 21, 13), 0x0D, mode));  // author, light magenta
  t.Send_Text("n");
  ASSERT_TRUE(t.Wait_For_Text("Puzzle No #  : 2 ")) << t.Dump();

  // Esc: back on the menu, open on Puzzle Editor. The editor's colour set
  // left the hot letters cyan.
  t.Send_Keys({"Escape"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t.Shows("Total Puzzles #"); })) << t.Dump();
  ASSERT_TRUE(Wait_For_Highlight(t, " Puzzle Editor ")) << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());
  EXPECT_TRUE(Shows_Attr(Cell_At(t, 14, 2), 0x03, mode));
  t.Send_Keys({"Escape"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t.Shows("Print Puzzles"); })) << t.Dump();
  t.Send_Text("e");
  ASSERT_TRUE(Wait_For_Highlight(t, " Quit To DOS ")) << t.Dump();
  t.Send_Text("q");
  EXPECT_EQ(t.Exit_Code(), 0) << t.Dump();

  // Whether or not the terminal has an alternate screen: the banner alone,
  // and the shell on row 7.
  ASSERT_TRUE(t.Wait_For_Text("KROVNEST-ENDED")) << t.Dump();
  auto screen = t.Screen();
  ASSERT_GE(screen.size(), 7u);
  Expect_Centred(t, 2, "Zilvar & Krovnest.");
  Expect_Centred(t, 3, kRightsLine1);
  Expect_Centred(t, 4, kRightsLine2);
  EXPECT_EQ(screen[6], "KROVNEST-ENDED") << t.Dump();
  for (std::size_t row : {0u, 4u, 5u}) EXPECT_EQ(screen[row], "") << t.Dump();
  EXPECT_FALSE(t.Shows("░")) << t.Dump();
  EXPECT_FALSE(t.Shows("SHELL OUTPUT")) << t.Dump();
  // The banner's letters light cyan on black, the rest of the screen in the
  // terminal's own colours, ready for the shell.
  const std::string banner[3] = {"Zilvar & Krovnest.", kRightsLine1, kRightsLine2};
  for (int row = 2; row <= 4; ++row) {
    const std::string& text = banner[row - 2];
    for (int col = Centred(text); col < Centred(text) + static_cast<int>(text.size()); ++col)
      EXPECT_TRUE(Shows_Attr(Cell_At(t, col, row), 0x0B, mode)) << "row " << row << " col " << col;
    const PaneCell left = Cell_At(t, 1, row);
    EXPECT_EQ(left.Fore, -1) << "row " << row;
    EXPECT_EQ(left.Back, -1) << "row " << row;
  }
  const PaneCell prompt = Cell_At(t, 1, 7);
  EXPECT_EQ(prompt.Fore, -1);
  EXPECT_EQ(prompt.Back, -1);
  EXPECT_FALSE(prompt.Bold);
  Expect_Terminal_Restored(t, false);
  EXPECT_EQ(Read_Bytes(t.Work() + "/PUZZLES.FIL"), puzzles);
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalTypeE2E,
                         ::testing::Values(Terminal{"tmux256", "tmux-256color", Colours::k16},
                                           Terminal{"screen256", "screen-256color", Colours::k16},
                                           Terminal{"xterm256", "xterm-256color", Colours::k16},
                                           Terminal{"xterm8", "xterm", Colours::k8},
                                           Terminal{"vt100", "vt100", Colours::kMono}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A crash on a terminal whose reset strings carry delays: the terminal is
// given back without the delays showing as text.
TEST(TerminalTypeCrashE2E, Vt100ResetShowsNoPaddingText) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kKrovnestBinary, "vt100"));
  const int pid = t.Program_Pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(t.Wait_For_Text("Puzzle Sort")) << t.Dump();
  ASSERT_EQ(kill(pid, SIGSEGV), 0);
  auto code = t.Exit_Code();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  ASSERT_TRUE(t.Wait_For_Text("KROVNEST-ENDED")) << t.Dump();
  EXPECT_FALSE(t.Shows("$<")) << t.Dump();
  EXPECT_EQ(t.Stty_After(), t.Stty_Before());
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
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Title_Is(t, c.Title); })) << t.Dump();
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
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Title_Is(t, c.Title); })) << t.Dump();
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
