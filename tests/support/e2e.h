// What the end-to-end tests share on top of the tmux harness: the two
// binaries, sample data in the pane's working folder, the checks that the
// terminal was given back, and the menu as the operator drives it.
// Only for tests/e2e (it needs the binaries' paths).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/title_screen.h"
#include "support/tmux.h"

namespace testing_support {

inline const std::string kKrovnestBinary = KROVNEST_BINARY;
inline const std::string kSampleBinary = KROVNEST_SAMPLE_BINARY;

// A cross build's binary runs in an emulator: the tmux tests are the
// native builds' (its terminal is what they test).
#define SKIP_WITHOUT_TMUX()                                \
  if (std::string_view(KROVNEST_EMULATOR) != "")           \
    GTEST_SKIP() << "the tmux tests run in native builds"; \
  else if (!::testing_support::TmuxSession::Available())   \
  GTEST_SKIP() << "tmux is not installed"

inline std::string Read_Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sample PUZZLES.FIL and ZILVAR.USR in folder, made by krovnest-sample.
inline bool Make_Sample_In(const std::string& folder, int puzzles, int users, int seed) {
  const std::string cmd = "'" + kSampleBinary + "' --puzzles " + std::to_string(puzzles) +
                          " --users " + std::to_string(users) + " --seed " + std::to_string(seed) +
                          " '" + folder + "' >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// The same in the folder the pane's program will run in.
inline bool Make_Sample(const TmuxSession& t, int puzzles, int users, int seed) {
  return Make_Sample_In(t.Work(), puzzles, users, seed);
}

// What to type so that the editors, which force Caps Lock on, receive text:
// the letters with their case swapped.
inline std::string Caps_Typed(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  return out;
}

// Everything the program switched on is off again, the tty is as it was and
// the shell has the pane again. With an alternate screen the shell's screen
// is back; without one (vt100) the last screen stays, as it did under DOS.
inline void Expect_Terminal_Restored(const TmuxSession& t, bool alternate_screen = true) {
  ASSERT_TRUE(t.Wait_For_Text("KROVNEST-ENDED")) << t.Dump();
  EXPECT_EQ(t.Format("#{alternate_on}"), "0");
  EXPECT_EQ(t.Format("#{cursor_flag}"), "1");
  EXPECT_EQ(t.Format("#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}"), "000");
  EXPECT_EQ(t.Format("#{mouse_sgr_flag}"), "0");
  EXPECT_EQ(t.Format("#{keypad_flag}#{keypad_cursor_flag}"), "00");
  EXPECT_FALSE(t.Stty_Before().empty());
  EXPECT_EQ(t.Stty_After(), t.Stty_Before());
  if (alternate_screen) {
    for (const auto& line : t.Screen()) EXPECT_EQ(line.find("Zilvar"), std::string::npos) << line;
  }
}

// The text of a row from column col (1-based), length characters.
inline std::string Pane_Text(const TmuxSession& t, int col, int row, int length) {
  std::u32string r = t.Row(row);
  if (static_cast<int>(r.size()) < col) return {};
  return U32_To_Utf8(r.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(length)));
}

// Column where Write_Center puts text on an 80-column row.
inline int Centred(const std::string& text) {
  return 40 - static_cast<int>(text.size()) / 2;
}

inline void Expect_Centred(const TmuxSession& t, int row, const std::string& text) {
  EXPECT_EQ(Pane_Text(t, Centred(text), row, static_cast<int>(text.size())), text)
      << "row " << row << "\n"
      << t.Dump();
}

// An editor window's title: on its top border (row 7), ending at column 77.
inline bool Window_Title_Is(const TmuxSession& t, const std::string& title) {
  return Pane_Text(t, 78 - static_cast<int>(title.size()), 7, static_cast<int>(title.size())) ==
         title;
}

// One cell (1-based); a NUL cell when the row is shorter.
inline PaneCell Cell_At(const TmuxSession& t, int col, int row) {
  auto cells = t.Cells(row);
  if (col < 1 || col > static_cast<int>(cells.size())) return PaneCell{U'\0'};
  return cells[static_cast<std::size_t>(col - 1)];
}

// How a terminal shows the DOS colours.
enum class Colours { kMono, k8, k16 };

// DOS colour numbers as ANSI ones: DOS has blue at 1 and red at 4.
inline int Ansi_Colour(int dos) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[dos & 7] + (dos & 8);
}

// A cell drawn in DOS attribute attr (background * 16 + foreground): the
// colours on a colour terminal (the bright ones bold where there are only
// eight), the monochrome adapter's attributes on one without colours.
inline ::testing::AssertionResult Shows_Attr(const PaneCell& c, int attr, Colours mode) {
  const int fore = attr & 15, back = (attr >> 4) & 7;
  int want_fore = -1, want_back = -1;
  bool bold = false, underline = false, reverse = false;
  switch (mode) {
    case Colours::k16:
      want_fore = Ansi_Colour(fore);
      want_back = Ansi_Colour(back);
      break;
    case Colours::k8:
      want_fore = Ansi_Colour(fore & 7);
      want_back = Ansi_Colour(back);
      bold = (fore & 8) != 0;
      break;
    case Colours::kMono:
      if ((attr & 0x77) == 0x70) {
        reverse = true;
      } else {
        underline = (attr & 7) == 1;
        bold = (attr & 8) != 0;
      }
      break;
  }
  if (c.Fore == want_fore && c.Back == want_back && c.Bold == bold && c.Underline == underline &&
      c.Reverse == reverse)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "attribute " << attr << ": wanted fore " << want_fore << " back " << want_back
         << " bold " << bold << " underline " << underline << " reverse " << reverse
         << ", got fore " << c.Fore << " back " << c.Back << " bold " << c.Bold << " underline "
         << c.Underline << " reverse " << c.Reverse;
}

// A pull-down's sub pick as the menu shows it when highlighted.
inline std::string Highlighted(std::string_view sub_pick) {
  return "►" + std::string(sub_pick) + "◄";
}

// Waits until sub_pick is highlighted in the open pull-down.
inline bool Wait_For_Highlight(const TmuxSession& t, std::string_view sub_pick) {
  return t.Wait_For_Text(Highlighted(sub_pick));
}

// From the menu as the program starts (the bar on Exit, no pull-down open):
// Right to main pick `main` (1-5), Down to open it and on to sub pick `sub`.
// False when the pick was never highlighted.
inline bool Highlight_From_Start(TmuxSession& t, int main, int sub, std::string_view sub_pick) {
  if (!t.Wait_For_Text(kTitleLine) || !t.Wait_For_Text("Exit")) return false;
  std::vector<std::string> keys(static_cast<std::size_t>(main - 1), "Right");
  keys.insert(keys.end(), static_cast<std::size_t>(sub), "Down");
  t.Send_Keys(keys);
  return Wait_For_Highlight(t, sub_pick);
}

}  // namespace testing_support
