#include "tui/menu.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "support/machine.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

using testing_support::MachineTest;

MenuDefinition Def(std::initializer_list<std::string> strings) {
  MenuDefinition d{};
  int i = 0;
  for (const auto& s : strings) d[i++] = s;
  return d;
}

// Main picks: File (4 subs, two share S), edit (no hot letter), Run (no
// subs), Help, Fonts (shares F with File).
MenuDefinition Sample() {
  return Def({"\\File", " New ", " Open ", " Save ", " Save As ", "\\edit", " cut ", " Paste ",
              "\\Run", "\\Help", " Index ", " About ", "\\Fonts", " Bigger ", " Smaller ", "\\\\"});
}

struct Stroke {
  uint8_t Ch;
  uint8_t Scan;
};
constexpr Stroke kEnter{13, 28}, kEsc{27, 1}, kTab{9, 15};
constexpr Stroke kRight{0, scan::kRight}, kLeft{0, scan::kLeft}, kUp{0, scan::kUp},
    kDown{0, scan::kDown}, kHome{0, scan::kHome}, kEnd{0, scan::kEnd}, kF10{0, scan::kF10},
    kPgDn{0, scan::kPgDn};
constexpr Stroke L(char c) {
  return {static_cast<uint8_t>(c), 0};
}

class MenuTest : public MachineTest {
 protected:
  void SetUp() override { Fresh(); }
  // A colour machine with the menu's own defaults (start-up leaves the shell's
  // colours in MenuSettings) and a busy background so every restored cell is checked.
  void Fresh() {
    Boot(true, true);
    Menu_Start_Up();
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        Fast_Write(col, row, static_cast<uint8_t>(row * 5 + col),
                   std::string(1, static_cast<char>('a' + (row * 3 + col) % 26)));
  }
  void Script(const std::vector<Stroke>& keys) {
    for (auto k : keys) machine().Key(k.Ch, k.Scan);
  }
  std::pair<int, int> Run(const MenuDefinition& d, uint8_t main, uint8_t sub) {
    Pull_Menu(d, main, sub);
    return {main, sub};
  }
  // Runs a definition that must be refused; the halt code and what was printed.
  std::pair<int, std::string> Refused(const MenuDefinition& d) {
    machine().Type("\x1b");  // in case it is accepted after all
    try {
      uint8_t main = 1, sub = 0;
      Pull_Menu(d, main, sub);
    } catch (const platform::Halted& h) {
      return {h.Code, platform::Pending_Output()};
    }
    return {0, ""};
  }
  // The key hook keeps a copy of the screen as each key arrives.
  static inline std::vector<std::vector<uint16_t>> g_screens;
  static void Record_Screens() {
    g_screens.clear();
    MenuSettings.KeyHook = [](uint8_t&, uint8_t, uint8_t) { g_screens.push_back(Snapshot()); };
  }
};

// ---- parsing ------------------------------------------------------------------

TEST_F(MenuTest, BrokenDefinitionsEndTheProgramWithTheirMessage) {
  std::vector<std::string> eight_mains, seven_mains, eleven_subs;
  for (int i = 0; i < 8; ++i) eight_mains.push_back("\\M" + std::to_string(i));
  seven_mains.assign(eight_mains.begin(), eight_mains.begin() + 7);
  eight_mains.push_back("\\\\");
  eleven_subs = {"\\A"};
  for (int i = 0; i < 11; ++i) eleven_subs.push_back(" s" + std::to_string(i));
  eleven_subs.push_back("\\B");
  eleven_subs.push_back("\\\\");
  auto from = [](const std::vector<std::string>& v) {
    MenuDefinition d{};
    for (size_t i = 0; i < v.size(); ++i) d[i] = v[i];
    return d;
  };
  MenuDefinition no_end{};
  for (int i = 0; i < 60; ++i) no_end[i] = i % 11 ? " sub" : "\\Main";  // six mains, all 60 used

  struct Case {
    const char* name;
    MenuDefinition def;
    const char* message;
  } cases[] = {
      {"no backslash first", Def({"File", "\\Edit", "\\Run", "\\\\"}),
       "Menu definiton must start with a Main (\"\\\") description"},
      {"empty first string", Def({"", "\\Edit", "\\Run", "\\\\"}),
       "Menu definiton must start with a Main (\"\\\") description"},
      {"backslash alone", Def({"\\A", " x ", "\\", "\\\\"}),
       "Main menu definition must be at least 1 character"},
      {"eight main picks", from(eight_mains), "Too many main menu picks."},
      {"eleven sub picks", from(eleven_subs), "Too many sub-menu picks."},
      {"no end marker", no_end, "No end of menu indicator found"},
      {"end marker first", Def({"\\\\", "\\A", "\\B", "\\\\"}), "No end of menu indicator found"},
      {"one main pick", Def({"\\Only", " one ", "\\\\"}), "Must be at least two main menu picks"},
      {"wider than 80",
       Def({"\\" + std::string(29, 'A'), "\\" + std::string(29, 'B'), "\\" + std::string(13, 'C'),
            "\\\\"}),
       "Main menu will not fit in 80 characters"},
  };
  for (auto& c : cases) {
    Fresh();
    auto before = Snapshot();
    auto [code, out] = Refused(c.def);
    EXPECT_EQ(code, 12) << c.name;
    EXPECT_EQ(out, "\n" + std::string(c.message) + "\n") << c.name;
    EXPECT_EQ(Snapshot(), before) << c.name << ": nothing is drawn before the error";
  }
  // Seven main picks and the end marker are fine.
  seven_mains.push_back("\\\\");
  machine().Key(kEsc.Ch, kEsc.Scan);
  EXPECT_EQ(Run(from(seven_mains), 7, 0), std::make_pair(0, 0));
}

TEST_F(MenuTest, EmptyStringsAreSkippedAndLongStringsCutTo30) {
  // Empty strings do not count as sub picks: Down from the last sub wraps to the first.
  Script({kDown, kDown, kDown, kEnter});
  EXPECT_EQ(Run(Def({"\\A", "", " one ", "", "", " two ", "", "\\B", "", "\\\\"}), 1, 0),
            std::make_pair(1, 1));
  // Two 40-character titles count 29 each: the bar fits (3 + 31 + 31 columns).
  std::string long_title = "\\" + std::string(40, 'T');
  MenuSettings.RestoreScreen = 0;
  Script({kEsc});
  EXPECT_EQ(Run(Def({long_title, long_title, "\\\\"}), 1, 0), std::make_pair(0, 0));
  EXPECT_EQ(Text(4, 2, 30), std::string(29, 'T') + " ");
}

TEST_F(MenuTest, BarEndingAtColumn80IsAcceptedOneMoreIsNot) {
  // BarX 1, Gap 2: W = 3 + 31 + 31 + 14 = 79, the bar ends at column 80.
  MenuDefinition fits = Def({"\\" + std::string(29, 'A'), "\\" + std::string(29, 'B'),
                             "\\" + std::string(12, 'C'), "\\\\"});
  MenuSettings.RestoreScreen = 0;
  Script({kEsc});
  EXPECT_EQ(Run(fits, 1, 0), std::make_pair(0, 0));
  EXPECT_EQ(Ch(80, 1), 191);
  EXPECT_EQ(Ch(80, 3), 217);
  MenuSettings.BarX = 2;
  auto [code, out] = Refused(fits);
  EXPECT_EQ(code, 12);
  EXPECT_EQ(out, "\nMain menu will not fit in 80 characters\n");
}

TEST_F(MenuTest, ScreenCopyNeedsScreenLinesTimes160Bytes) {
  MenuDefinition d = Sample();
  platform::Set_Memory_Limit(Screen_Lines * 160 - 1);
  auto before = Snapshot();
  auto [code, out] = Refused(d);
  EXPECT_EQ(code, 12);
  EXPECT_EQ(out, "\nNo memory to save screen\n");
  EXPECT_EQ(Snapshot(), before);

  // The copy comes before the bar layout: error 8 wins over error 7.
  Fresh();
  platform::Set_Memory_Limit(0);
  MenuSettings.BarX = 70;
  EXPECT_EQ(Refused(d).second, "\nNo memory to save screen\n");

  Fresh();
  platform::Set_Memory_Limit(Screen_Lines * 160);
  Script({kEsc});
  EXPECT_EQ(Run(d, 1, 0), std::make_pair(0, 0));
}

// ---- layout ---------------------------------------------------------------------

TEST_F(MenuTest, BarAndPullDownWithTheDefaultSettings) {
  // Colour defaults: yellow on blue, light cyan hot letters, red highlight, cyan border, Gap 2.
  MenuSettings.RestoreScreen = 0;
  auto before = Snapshot();
  machine().Type("\x1b");
  Run(Sample(), 1, 2);
  const uint8_t border = Attr(3, 1), text = Attr(14, 1), hot = Attr(11, 1), hi = Attr(14, 4);
  // Bar: columns 1 to 3 + (6 + 6 + 5 + 6 + 7) + 1 = 34, rows 1 to 3.
  EXPECT_EQ(Ch(1, 1), 218);
  EXPECT_EQ(Ch(34, 1), 191);
  EXPECT_EQ(Ch(1, 3), 192);
  EXPECT_EQ(Ch(34, 3), 217);
  EXPECT_EQ(Ch(35, 2), before[1 * 80 + 34] & 0xFF);
  EXPECT_EQ(At(1, 1), border);
  EXPECT_EQ(Text(2, 2, 32), "  File  edit  Run  Help  Fonts  ");
  EXPECT_EQ(At(4, 2), hi);  // File highlighted, no separate hot letter
  EXPECT_EQ(At(7, 2), hi);
  for (int col = 10; col <= 13; ++col) EXPECT_EQ(At(col, 2), text) << col;  // "edit": no hot letter
  EXPECT_EQ(At(16, 2), hot);                                                // R of Run
  EXPECT_EQ(At(17, 2), text);
  EXPECT_EQ(At(21, 2), hot);  // H of Help
  EXPECT_EQ(At(27, 2), hot);  // F of Fonts
  // File's pull-down: L 2, R 2 + 9 + 3 = 14, rows 3 to 8.
  EXPECT_EQ(Ch(2, 3), 194);
  EXPECT_EQ(Ch(14, 3), 194);
  EXPECT_EQ(Ch(2, 8), 192);
  EXPECT_EQ(Ch(14, 8), 217);
  EXPECT_EQ(Ch(2, 5), 179);
  EXPECT_EQ(Text(3, 4, 11), "  New      ");
  EXPECT_EQ(Text(3, 5, 8), "\x10 Open \x11");
  EXPECT_EQ(At(3, 5), Attr(14, 4));
  EXPECT_EQ(At(10, 5), Attr(14, 4));
  EXPECT_EQ(At(11, 5), border);  // the box was blanked to the longest text
  EXPECT_EQ(At(5, 4), hot);      // N
  EXPECT_EQ(At(4, 4), text);
  EXPECT_EQ(At(5, 7), hot);                          // S of " Save As "
  EXPECT_EQ(Ch(15, 5), before[4 * 80 + 14] & 0xFF);  // nothing right of the box
  auto c = platform::Get_Cursor();
  EXPECT_EQ(c.Col + 1, 3);
  EXPECT_EQ(c.Row + 1, 5);
}

TEST_F(MenuTest, JunctionsWhereTheBoxMeetsTheBarEnd) {
  struct Case {
    int style;
    const char* sub;  // sets the box's right edge against the bar's end at column 10
    int tee_down, tee_left, corner, tee_up, horizontal, bottom_right;
  } cases[] = {
      {1, " Ab ", 194, 0, 0, 0, 196, 217},                     // R 9
      {1, " Abc ", 194, 180, 0, 0, 196, 217},                  // R 10
      {1, " Abcdefghijklmnopq ", 194, 0, 191, 193, 196, 217},  // R 22
      {2, " Abcdefghijklmnopq ", 203, 0, 187, 202, 205, 188},
      {2, " Abc ", 203, 185, 0, 0, 205, 188},
  };
  for (auto& c : cases) {
    Fresh();
    MenuSettings.BorderStyle = static_cast<uint8_t>(c.style);
    MenuSettings.RestoreScreen = 0;
    MenuSettings.EscFromPullDown = 0;
    Record_Screens();
    auto before = Snapshot();
    // "\A" at 4, "\B" at 7, W 9: the bar spans columns 1 to 10.
    Script({kEsc, kEsc});
    Run(Def({"\\A", c.sub, "\\B", "\\\\"}), 1, 1);
    ASSERT_EQ(g_screens.size(), 2u);
    auto cell = [](const std::vector<uint16_t>& s, int col, int row) {
      return s[(row - 1) * 80 + col - 1] & 0xFF;
    };
    const auto& open = g_screens[0];
    int r = 2 + static_cast<int>(std::string(c.sub).size()) + 3;
    EXPECT_EQ(cell(open, 2, 3), c.tee_down) << c.sub;
    if (r < 10) {
      EXPECT_EQ(cell(open, r, 3), c.tee_down) << c.sub;
    } else if (r == 10) {
      EXPECT_EQ(cell(open, 10, 3), c.tee_left) << c.sub;
    } else {
      EXPECT_EQ(cell(open, r, 3), c.corner) << c.sub;
      EXPECT_EQ(cell(open, 10, 3), c.tee_up) << c.sub;
    }
    EXPECT_EQ(open[2 * 80 + 1] >> 8, Attr(3, 1));
    // Closed: the bar's bottom line is whole again and all else is as before.
    const auto& closed = g_screens[1];
    EXPECT_EQ(cell(closed, 2, 3), c.horizontal) << c.sub;
    EXPECT_EQ(cell(closed, 10, 3), c.bottom_right) << c.sub;
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        if (row <= 3 && col <= 10) continue;
        int i = (row - 1) * 80 + col - 1;
        ASSERT_EQ(closed[i], before[i]) << c.sub << " at " << col << "," << row;
      }
  }
}

TEST_F(MenuTest, BoxPastColumn80ShiftsLeftKeepingItsWidth) {
  // W = 3 + 31 + 31 + 12 = 77, bar to column 78; the third title is at 66,
  // so its box would run 63 to 86: it becomes 57 to 80.
  MenuDefinition d = Def({"\\" + std::string(29, 'A'), "\\" + std::string(29, 'B'),
                          "\\" + std::string(10, 'C'), " " + std::string(18, 'S') + " ", "\\\\"});
  MenuSettings.RestoreScreen = 0;
  auto before = Snapshot();
  machine().Type("\x1b");
  Run(d, 3, 1);
  EXPECT_EQ(Ch(57, 3), 194);
  EXPECT_EQ(Ch(56, 4), before[3 * 80 + 55] & 0xFF);
  EXPECT_EQ(Ch(57, 4), 179);
  EXPECT_EQ(Ch(80, 3), 191);  // past the bar's end: a corner, and a tee up at the end
  EXPECT_EQ(Ch(78, 3), 193);
  EXPECT_EQ(Ch(80, 4), 179);
  EXPECT_EQ(Ch(80, 5), 217);
  EXPECT_EQ(Text(58, 4, 22), "\x10 " + std::string(18, 'S') + " \x11");
}

TEST_F(MenuTest, BorderStyleZeroIsOneRow) {
  MenuSettings.BorderStyle = 0;
  MenuSettings.RestoreScreen = 0;
  auto before = Snapshot();
  machine().Type("\x1b");
  Run(Sample(), 1, 1);
  EXPECT_EQ(Text(1, 1, 34), "   File  edit  Run  Help  Fonts   ");
  EXPECT_EQ(At(1, 1), Attr(3, 1));
  EXPECT_EQ(Snapshot()[34], before[34]);  // beyond the bar's end
  // The box starts on row 2; its first sub pick is on row 3.
  EXPECT_EQ(Text(3, 3, 7), "\x10 New \x11");
  EXPECT_EQ(Text(2, 2, 13), std::string(13, ' '));
}

TEST_F(MenuTest, MonochromeDefaults) {
  Boot(false, false);
  Menu_Start_Up();
  EXPECT_EQ(MenuSettings.TextFg, 7);
  EXPECT_EQ(MenuSettings.TextBg, 0);
  EXPECT_EQ(MenuSettings.HotFg, 15);
  EXPECT_EQ(MenuSettings.MainHiBg, 7);
  EXPECT_EQ(MenuSettings.HiFg, 0);
  EXPECT_EQ(MenuSettings.BorderFg, 7);
  EXPECT_EQ(MenuSettings.Gap, 2);
  EXPECT_EQ(MenuSettings.LeftMark, 16);
  EXPECT_EQ(Mouse_X_Threshold, 4);
}

// ---- keys -------------------------------------------------------------------------

TEST_F(MenuTest, KeySequences) {
  struct Case {
    const char* name;
    int main, sub;
    std::vector<Stroke> keys;
    int want_main, want_sub;
    int esc_from_pull_down = 1;
    int allow_esc = 1;
  } cases[] = {
      {"main 0 is taken as 1", 0, 0, {kEnter, kEnter}, 1, 1},
      {"down opens, down moves", 1, 0, {kDown, kDown, kDown, kEnter}, 1, 3},
      {"hot letter opens, hot letter picks", 1, 0, {L('o'), L('f'), L('o')}, 1, 2},
      {"shared hot letter takes the first", 1, 0, {L('F'), L('S')}, 1, 3},
      {"shared main hot letter takes the first", 5, 0, {L('f'), kEnter}, 1, 1},
      {"second S only by the arrows", 1, 0, {L('f'), kEnd, kEnter}, 1, 4},
      {"up wraps to the last", 1, 1, {kUp, kEnter}, 1, 4},
      {"down wraps to the first", 1, 4, {kDown, kEnter}, 1, 1},
      {"up on the bar does nothing", 1, 0, {kUp, kEnter, kEnter}, 1, 1},
      {"right wraps from the last", 5, 0, {kRight, kEnter, kEnter}, 1, 1},
      {"left wraps from the first", 1, 0, {kLeft, kEnter, kEnter}, 5, 1},
      {"right in a pull-down opens the next", 1, 2, {kRight, kDown, kEnter}, 2, 2},
      {"enter on a pick without subs", 3, 0, {kEnter}, 3, 0},
      {"down on a pick without subs does nothing", 3, 0, {kDown, kEnter}, 3, 0},
      {"moving onto a pick without subs", 2, 1, {kRight, kEnter}, 3, 0},
      {"hot letter of a pick without subs", 1, 0, {L('r'), L('x'), kEnter}, 3, 0},
      {"sub beyond the count highlights the first", 4, 3, {kEnter}, 4, 1},
      {"sub 3 on entry", 1, 3, {kEnter}, 1, 3},
      {"home and end in a pull-down", 1, 3, {kHome, kEnter}, 1, 1},
      {"end in a pull-down", 1, 1, {kEnd, kEnter}, 1, 4},
      {"home on the bar", 4, 0, {kHome, kEnter, kEnter}, 1, 1},
      {"end on the bar", 1, 0, {kEnd, kEnter, kEnter}, 5, 1},
      {"home from a pick without subs opens the first", 3, 1, {kHome, kEnter}, 1, 1},
      {"end from a pick without subs opens the last", 3, 1, {kEnd, kEnter}, 5, 1},
      {"each pull-down remembers its sub pick",
       1,
       0,
       {kDown, kDown, kDown, kRight, kLeft, kEnter},
       1,
       3},
      {"the caller's sub belongs to its main pick", 2, 2, {kLeft, kRight, kEnter}, 2, 2},
      {"a letter in a pull-down never changes the main pick", 1, 1, {L('h'), kEnter}, 1, 1},
      {"no upper-case letter: never hot", 2, 1, {L('c'), L('x'), L('p')}, 2, 2},
      {"other keys do nothing",
       1,
       0,
       {L('x'), L('0'), kTab, kF10, kPgDn, {0, 0}, kEnter, kEnter},
       1,
       1},
      {"esc on the bar", 1, 0, {kEsc}, 0, 0},
      {"esc in a pull-down ends the menu", 1, 2, {kEsc}, 0, 2},
      {"esc keeps the last highlighted sub", 1, 1, {kDown, kDown, kEsc}, 0, 3},
      {"esc only closes the pull-down", 1, 2, {kEsc, kEsc}, 0, 2, 0},
      {"closed pull-down reopens on its sub", 1, 2, {kEsc, kEnter, kEnter}, 1, 2, 0},
      {"esc closes and the bar moves on", 1, 2, {kEsc, kRight, kDown, kEnter}, 2, 1, 0},
      {"esc not allowed", 1, 0, {kEsc, kEnter, kEsc, kEnter}, 1, 1, 1, 0},
      {"esc not allowed but closes", 1, 2, {kEsc, kEsc, kEnter, kEnter}, 1, 2, 0, 0},
  };
  for (auto& c : cases) {
    Fresh();
    MenuSettings.EscFromPullDown = static_cast<uint8_t>(c.esc_from_pull_down);
    MenuSettings.AllowEsc = static_cast<uint8_t>(c.allow_esc);
    Script(c.keys);
    auto got = Run(Sample(), static_cast<uint8_t>(c.main), static_cast<uint8_t>(c.sub));
    EXPECT_EQ(got, std::make_pair(c.want_main, c.want_sub)) << c.name;
    EXPECT_EQ(machine().Remaining(), 0u) << c.name << ": every key is used";
  }
}

TEST_F(MenuTest, EscWithEscFromPullDownZeroClosesOnlyThePullDown) {
  MenuSettings.EscFromPullDown = 0;
  MenuSettings.RestoreScreen = 0;
  auto before = Snapshot();
  Script({kEsc, kEsc});
  std::vector<std::vector<uint16_t>> seen;
  static std::vector<std::vector<uint16_t>>* screens;
  screens = &seen;
  MenuSettings.KeyHook = [](uint8_t&, uint8_t, uint8_t) { screens->push_back(Snapshot()); };
  EXPECT_EQ(Run(Sample(), 4, 2), std::make_pair(0, 2));
  ASSERT_EQ(seen.size(), 2u);
  // Help's box was open: "\Help" is at 21, its box from 18.
  EXPECT_EQ(seen[0][2 * 80 + 17] & 0xFF, 194);
  // After the first Esc: only the bar, whole and redrawn; Help still highlighted.
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      int i = (row - 1) * 80 + col - 1;
      if (row <= 3 && col <= 34) continue;
      ASSERT_EQ(seen[1][i], before[i]) << col << "," << row;
    }
  EXPECT_EQ(seen[1][2 * 80 + 17] & 0xFF, 196);
  EXPECT_EQ(seen[1][1 * 80 + 20] >> 8, Attr(14, 4));
}

TEST_F(MenuTest, RestoreScreenPutsTheEntryScreenBack) {
  auto before = Snapshot();
  Script({kDown, kRight, kRight, kRight, kDown, kEnter});
  EXPECT_EQ(Run(Sample(), 1, 0), std::make_pair(4, 2));
  EXPECT_EQ(Snapshot(), before);

  MenuSettings.RestoreScreen = 0;
  Script({kDown, kRight, kRight, kRight, kDown, kEnter});
  EXPECT_EQ(Run(Sample(), 1, 0), std::make_pair(4, 2));
  EXPECT_EQ(At(21, 2), Attr(14, 4));               // Help highlighted
  EXPECT_EQ(Text(19, 5, 9), "\x10 About \x11");    // and its pick
  EXPECT_EQ(Ch(3, 4), before[3 * 80 + 2] & 0xFF);  // File's box is gone
}

TEST_F(MenuTest, KeyHookSeesEveryKeyAndMayReplaceIt) {
  struct Seen {
    uint8_t key, main, sub;
  };
  static std::vector<Seen> seen;
  seen.clear();
  MenuSettings.KeyHook = [](uint8_t& key, uint8_t main, uint8_t sub) {
    seen.push_back({key, main, sub});
    if (key == 'q') key = 'O';  // q means Open
  };
  Script({kRight, kLeft, kDown, L('q')});
  EXPECT_EQ(Run(Sample(), 1, 0), std::make_pair(1, 2));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].key, key::kRight);
  EXPECT_EQ(seen[0].main, 1);
  EXPECT_EQ(seen[1].main, 2);
  EXPECT_EQ(seen[2].sub, 0);  // bar mode
  EXPECT_EQ(seen[3].key, 'q');
  EXPECT_EQ(seen[3].sub, 1);  // pull-down mode
  // A hook may also be removed altogether.
  MenuSettings.KeyHook = nullptr;
  Script({kEnter, kEnter});
  EXPECT_EQ(Run(Sample(), 1, 0), std::make_pair(1, 1));
}

// ---- mouse ------------------------------------------------------------------------

TEST_F(MenuTest, MouseMovesAndButtons) {
  // The first report anchors the pointer and each key read re-centres it: a
  // move of 6 columns is "right", 4 "left", 3 rows "down", 2 "up".
  auto& m = machine();
  m.Mouse(39, 12);
  m.Mouse(45, 12);               // right: edit
  m.Mouse(45, 15);               // down on the bar: opens edit on cut
  m.Mouse(45, 18);               // down: Paste
  m.Mouse(45, 21);               // down at the last: nothing
  m.Mouse(45, 19);               // up: cut
  m.Mouse(45, 17);               // up at the first: nothing
  m.Mouse(45, 20);               // down: Paste
  m.Mouse(41, 20);               // left: File, opened on its first pick
  m.Mouse(41, 23);               // down: Open
  m.Mouse(41, 23, false, true);  // right button: Esc
  EXPECT_EQ(Run(Sample(), 1, 0), std::make_pair(0, 2));
  EXPECT_EQ(m.Remaining(), 0u);
}

TEST_F(MenuTest, MouseRightStopsAtTheLastAndLeftButtonChooses) {
  machine().Mouse(39, 12);
  for (int i = 1; i <= 6; ++i) machine().Mouse(39 + 6 * i, 12);  // four steps to Fonts, then none
  // The left button opens Fonts; still held on the next read, it chooses.
  machine().Mouse(75, 12, true);
  EXPECT_EQ(Run(Sample(), 1, 0), std::make_pair(5, 1));

  Fresh();
  machine().Mouse(39, 12);
  machine().Mouse(35, 12);  // left at the first main pick: nothing
  machine().Mouse(35, 15);  // down: opens File on New
  machine().Mouse(35, 18);  // down: Open
  machine().Mouse(35, 18, true);
  EXPECT_EQ(Run(Sample(), 1, 0), std::make_pair(1, 2));
  EXPECT_EQ(machine().Remaining(), 0u);

  // The right button on the bar is Esc.
  Fresh();
  machine().Mouse(39, 12, false, true);
  EXPECT_EQ(Run(Sample(), 3, 0), std::make_pair(0, 0));
}

TEST_F(MenuTest, AltKeypadCharactersActAsMouseCodes) {
  // Characters 128 to 133 arrive as the same codes as the mouse.
  Script({{131, 0}, {129, 0}, {129, 0}, {128, 0}, {130, 0}, {133, 0}});
  EXPECT_EQ(Run(Sample(), 1, 0), std::make_pair(1, 1));
  Script({{132, 0}});
  EXPECT_EQ(Run(Sample(), 1, 0), std::make_pair(0, 0));
}

// ---- bad input ----------------------------------------------------------------------

// Bar rectangle of the definition under the current settings.
struct BarBox {
  int x1, y1, x2, y2;
};

TEST_F(MenuTest, RandomKeysKeepTheMenuConsistent) {
  std::vector<MenuDefinition> defs = {
      Sample(),
      Def({"\\A", " Abcdefghijklmnopq ", "\\B", "\\\\"}),
      Def({"\\" + std::string(29, 'A'), "\\" + std::string(29, 'B'), "\\" + std::string(10, 'C'),
           " " + std::string(18, 'S') + " ", " t ", "\\\\"}),
      Def({"\\x", "\\y", " Zz ", "", " Zy ", " 9 ", " Aa", "\\\\"}),
  };
  std::vector<std::vector<int>> counts = {{0, 4, 2, 0, 2, 2}, {0, 1, 0}, {0, 0, 0, 2}, {0, 0, 4}};
  std::vector<std::vector<int>> lengths = {
      {0, 4, 4, 3, 4, 5}, {0, 1, 1}, {0, 29, 29, 10}, {0, 1, 1}};

  static struct {
    BarBox bar;
    std::vector<uint16_t> entry;
    int n;
    const std::vector<int>* counts;
    int bad = 0;
  } ctx;

  std::mt19937 rng(20261222);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 400; ++round) {
    Fresh();
    int d = pick(0, static_cast<int>(defs.size()) - 1);
    MenuSettings.AllowEsc = static_cast<uint8_t>(pick(0, 1));
    MenuSettings.EscFromPullDown = static_cast<uint8_t>(pick(0, 1));
    MenuSettings.RestoreScreen = static_cast<uint8_t>(pick(0, 1));
    MenuSettings.BorderStyle = static_cast<uint8_t>(std::vector<int>{0, 1, 2, 6}[pick(0, 3)]);
    MenuSettings.Gap = static_cast<uint8_t>(d == 2 ? 2 : pick(1, 4));
    MenuSettings.BarY = static_cast<uint8_t>(pick(1, 5));
    int n = static_cast<int>(counts[d].size()) - 1;
    int w = MenuSettings.Gap + 1;
    for (int k = 1; k <= n; ++k) w += lengths[d][k] + MenuSettings.Gap;
    MenuSettings.BarX = static_cast<uint8_t>(pick(1, 80 - w));
    bool border = MenuSettings.BorderStyle > 0;
    ctx.bar = {MenuSettings.BarX, MenuSettings.BarY, MenuSettings.BarX + w,
               MenuSettings.BarY + (border ? 2 : 0)};
    ctx.entry = Snapshot();
    ctx.n = n;
    ctx.counts = &counts[d];
    ctx.bad = 0;
    MenuSettings.KeyHook = [](uint8_t&, uint8_t main, uint8_t sub) {
      if (main < 1 || main > ctx.n) ++ctx.bad;
      int count = (*ctx.counts)[main < 1 || main > ctx.n ? 0 : main];
      if (sub != 0 && count > 0 && sub > count) ++ctx.bad;
      if (sub == 0) {  // nothing but the bar may differ from the entry screen
        auto now = Snapshot();
        for (int row = 1; row <= 25; ++row)
          for (int col = 1; col <= 80; ++col) {
            if (row >= ctx.bar.y1 && row <= ctx.bar.y2 && col >= ctx.bar.x1 && col <= ctx.bar.x2)
              continue;
            int i = (row - 1) * 80 + col - 1;
            if (now[i] != ctx.entry[i]) ++ctx.bad;
          }
      }
    };
    int keys = pick(1, 40);
    for (int k = 0; k < keys; ++k) {
      switch (pick(0, 5)) {
        case 0:
          machine().Key(static_cast<uint8_t>(pick(0, 255)), 0);
          break;
        case 1:
          machine().Extended(static_cast<uint8_t>(pick(0, 255)));
          break;
        case 2:
          machine().Key(static_cast<uint8_t>(pick(128, 133)), 0);
          break;
        case 3: {
          // A button held on the scripted machine is never released, and with
          // Esc refused the right button would repeat for ever.
          bool left = pick(0, 3) == 0, right = MenuSettings.AllowEsc && pick(0, 5) == 0;
          machine().Mouse(pick(0, 79), pick(0, 24), left, right);
          break;
        }
        case 4: {
          const Stroke moves[] = {kUp, kDown, kLeft, kRight, kHome, kEnd, kEsc, kEnter};
          Stroke s = moves[pick(0, 7)];
          machine().Key(s.Ch, s.Scan);
          break;
        }
        default:
          machine().Key(static_cast<uint8_t>(pick('A', 'z')), 0);
          break;
      }
    }
    uint8_t main = static_cast<uint8_t>(pick(0, n)), sub = static_cast<uint8_t>(pick(0, 12));
    bool ended = false;
    try {
      Pull_Menu(defs[d], main, sub);
      ended = true;
    } catch (const platform::ScriptExhausted&) {
    }
    ASSERT_EQ(ctx.bad, 0) << "round " << round;
    if (!ended) continue;
    ASSERT_LE(main, n) << "round " << round;
    if (main > 0) {
      int count = counts[d][main];
      if (count == 0)
        ASSERT_EQ(sub, 0) << "round " << round;
      else
        ASSERT_TRUE(sub >= 1 && sub <= count) << "round " << round;
    }
    if (MenuSettings.RestoreScreen) {
      ASSERT_EQ(Snapshot(), ctx.entry) << "round " << round;
    }
  }
}

}  // namespace
