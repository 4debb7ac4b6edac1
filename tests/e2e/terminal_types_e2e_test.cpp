// The real binary under the terminal types sysops run it in: the title, the
// menu into the puzzle editor and back, and Quit, with the colours (or the
// monochrome attributes) each terminal can show; line drawing without a
// UTF-8 locale; and the terminals it cannot run on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/title.h"
#include "support/e2e.h"
#include "support/title_screen.h"

namespace {

using testing_support::Ascii32;
using testing_support::Cell_At;
using testing_support::Centred;
using testing_support::Colours;
using testing_support::Expect_Centred;
using testing_support::Expect_Terminal_Restored;
using testing_support::Expect_Title_Screen;
using testing_support::kBannerLine;
using testing_support::kKrovnestBinary;
using testing_support::kTitleLine;
using testing_support::Make_Sample;
using testing_support::Pane_Text;
using testing_support::PaneCell;
using testing_support::Read_Bytes;
using testing_support::Shows_Attr;
using testing_support::Shows_Title;
using testing_support::TmuxSession;
using testing_support::Wait_For_Highlight;
using testing_support::Window_Title_Is;

struct Terminal {
  const char* Name;  // for the test's name
  const char* Term;
  Colours Mode;
};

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
  ASSERT_TRUE(t.Wait_For_Text(kTitleLine)) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("Puzzle Sort")) << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());

  Expect_Centred(t, 12, kTitleLine);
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
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Window_Title_Is(t, " Puzzle Editor "); }))
      << t.Dump();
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
  Expect_Centred(t, 2, kBannerLine);
  Expect_Centred(t, 3, kRightsLine1);
  Expect_Centred(t, 4, kRightsLine2);
  EXPECT_EQ(screen[6], "KROVNEST-ENDED") << t.Dump();
  for (std::size_t row : {0u, 4u, 5u}) EXPECT_EQ(screen[row], "") << t.Dump();
  EXPECT_FALSE(t.Shows("░")) << t.Dump();
  EXPECT_FALSE(t.Shows("SHELL OUTPUT")) << t.Dump();
  // The banner's letters light cyan on black, the rest of the screen in the
  // terminal's own colours, ready for the shell.
  const std::string banner[3] = {kBannerLine, kRightsLine1, kRightsLine2};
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

TEST(TerminalKindE2E, OtherTerminalTypesShowTheTitle) {
  SKIP_WITHOUT_TMUX();
  for (const char* term : {"xterm", "xterm-256color", "screen", "vt100", "linux", "rxvt"}) {
    SCOPED_TRACE(term);
    TmuxSession t;
    ASSERT_TRUE(t.Start(kKrovnestBinary, term));
    ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
    Expect_Title_Screen(t);
    bool alternate = t.Format("#{alternate_on}") == "1";
    t.Send_Keys({"C-c"});
    EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
    Expect_Terminal_Restored(t, alternate);
  }
}

TEST(TerminalKindE2E, MonochromeTerminalShowsAttributesNotColours) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kKrovnestBinary, "vt100"));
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

// Every cell of the screens a sysop meets first: the title with the menu,
// a pulled-down menu and the puzzle editor. The clock's digits are left out
// (two runs tick at different moments); its colours are not. A blank shows
// no boldness or blinking, and a terminal that erases runs of blanks keeps
// none: those two are left out of a blank.
std::vector<std::vector<PaneCell>> Screens_Of_A_Run(const std::string& term,
                                                    const std::vector<std::string>& env) {
  std::vector<std::vector<PaneCell>> screens;
  TmuxSession t;
  if (!Make_Sample(t, 6, 3, 7)) {
    ADD_FAILURE() << "no sample data";
    return screens;
  }
  std::vector<std::string> args = env;
  args.push_back(kKrovnestBinary);
  if (!t.Start("/usr/bin/env", term, "C.UTF-8", args)) {
    ADD_FAILURE() << "tmux did not start";
    return screens;
  }
  auto look = [&] {
    std::vector<PaneCell> cells;
    EXPECT_TRUE(t.Wait_Steady()) << t.Dump();
    for (int row = 1; row <= 25; ++row) {
      auto r = t.Cells(row);
      r.resize(80);
      for (int col = 60; row == 23 && col < 80; ++col) r[col].Ch = U' ';
      for (PaneCell& c : r) {
        if (c.Ch == U' ') c.Bold = c.Blink = false;
      }
      cells.insert(cells.end(), r.begin(), r.end());
    }
    screens.push_back(cells);
  };
  EXPECT_TRUE(t.Wait_For_Text("Puzzle Sort")) << t.Dump();
  look();
  t.Send_Keys({"Right", "Right", "Right", "Down"});
  EXPECT_TRUE(Wait_For_Highlight(t, " Puzzle Editor ")) << t.Dump();
  look();
  t.Send_Keys({"Enter"});
  EXPECT_TRUE(t.Wait_For_Text("Puzzle No #  : 1 ")) << t.Dump();
  look();
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
  return screens;
}

// NO_COLOR set and not empty: a colour terminal shows the screens of one
// without colours, cell for cell; set but empty it means nothing.
TEST(TerminalKindE2E, NoColorDrawsTheMonochromeScreens) {
  SKIP_WITHOUT_TMUX();
  const auto monochrome = Screens_Of_A_Run("vt100", {});
  ASSERT_EQ(monochrome.size(), 3u);
  for (const char* term : {"xterm-256color", "tmux-256color", "xterm"}) {
    SCOPED_TRACE(term);
    const auto asked = Screens_Of_A_Run(term, {"NO_COLOR=1"});
    ASSERT_EQ(asked.size(), monochrome.size());
    for (std::size_t s = 0; s < asked.size(); ++s) {
      for (std::size_t i = 0; i < asked[s].size(); ++i) {
        ASSERT_EQ(asked[s][i], monochrome[s][i])
            << "screen " << s << ", row " << i / 80 + 1 << ", column " << i % 80 + 1;
      }
    }
  }
  const auto empty = Screens_Of_A_Run("xterm-256color", {"NO_COLOR="});
  ASSERT_EQ(empty.size(), monochrome.size());
  EXPECT_NE(empty[0], monochrome[0]);
  EXPECT_TRUE(Shows_Attr(empty[0][11 * 80 + 29], 0x0B, Colours::k16));  // the title, light cyan
}

TEST(TerminalKindE2E, WithoutAUtf8LocaleLinesUseTheTerminalsLineDrawing) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kKrovnestBinary, "tmux-256color", "C"));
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
  EXPECT_EQ(t.Row(12).find(Ascii32(kTitleLine)), 26u) << t.Dump();
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255);
  Expect_Terminal_Restored(t);
}

// A terminal whose type is unset, unknown or cannot address the cursor: the
// message says which, suggests a value; like no terminal at all, the editor
// could not start (3).
TEST(TerminalKindE2E, TerminalTypesThatCannotHoldAScreenAreAnError) {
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
    ASSERT_TRUE(t.Start(kKrovnestBinary, c.term));
    EXPECT_EQ(t.Exit_Code(), 3) << t.Dump();
    EXPECT_TRUE(t.Wait_For_Text(c.says)) << t.Dump();
    EXPECT_TRUE(t.Wait_For_Text("for example TERM=tmux-256color")) << t.Dump();  // we are in tmux
    EXPECT_EQ(t.Stty_After(), t.Stty_Before());
  }
}

TEST(TerminalKindE2E, NoTerminalOnStandardInputIsAnError) {
  std::string cmd = "'" + kKrovnestBinary + "' < /dev/null > /dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
