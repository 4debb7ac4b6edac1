// The pull-down menu engine. Everything of one call lives in a CallState;
// only MenuSettings and the caller's two picks outlast it.
#include "tui/menu.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/pc.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

constexpr std::size_t kTextCapacity = 30;  // each definition string is a string[30]
constexpr int kTableSlots = 8;             // the end marker takes one of them
constexpr int kMaxSubs = 10;

// One main pick with its subs. SubWidth is the longest sub text and sets the box width; CurrentSub
// is the sub to highlight when the box opens, and is updated as it closes.
struct MenuEntry {
  std::string Title;
  std::array<std::string, kMaxSubs> Subs;
  uint8_t SubCount = 0;
  uint8_t SubWidth = 0;
  uint8_t CurrentSub = 0;
};

struct Junctions {
  uint8_t Horizontal, TeeDown, TeeUp, TeeLeft, TopRight, BottomRight;
};

// PullDown and Shown can differ: on a main pick without subs PullDown is true while no box is on
// the screen, so code that touches the box tests Shown or the sub count.
struct CallState {
  std::array<MenuEntry, kTableSlots + 1> Table;  // 1-based
  int MainCount = 0;                             // main picks in the table
  int BarWidth = 0;                              // columns from the bar's left end to its right one
  int TitleRow = 0;
  std::array<int, kTableSlots + 1> TitleCol{};
  Junctions Joins{};      // border characters where the bar and a box meet
  bool PullDown = false;  // the mode
  bool Shown = false;     // a pull-down box is on the screen
  bool Done = false;
  int BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0;  // the open pull-down
  // The display as it was before the bar was drawn, 80 cells a row; closing a box and the final
  // restore both read from it.
  std::vector<uint16_t> Copy;
  int CopyRows = 0;
  uint8_t Main = 0;
  uint8_t Sub = 0;
};

[[noreturn]] void Menu_Error(int n) {
  static const char* const kMessages[8] = {
      "Menu definiton must start with a Main (\"\\\") description",
      "Main menu definition must be at least 1 character",
      "Too many main menu picks.",
      "Too many sub-menu picks.",
      "No end of menu indicator found",
      "Must be at least two main menu picks",
      "Main menu will not fit in 80 characters",
      "No memory to save screen"};
  platform::Print_After_Restore("\n" + std::string(kMessages[n - 1]) + "\n");
  platform::Halt(12);
}

Junctions Junctions_For(int style) {
  switch (style) {
    case 1:
      return {196, 194, 193, 180, 191, 217};
    case 2:
      return {205, 203, 202, 185, 187, 188};
    default:
      return {32, 32, 32, 32, 32, 32};
  }
}

bool Bordered() {
  return MenuSettings.BorderStyle > 0;
}
int Bar_End(const CallState& st) {
  return MenuSettings.BarX + st.BarWidth;
}

// 1-based position of the first upper-case letter; 0 when there is none.
int Hot_Position(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') return static_cast<int>(i) + 1;
  return 0;
}

void Put(int col, int row, uint8_t ch) {
  Fast_Write(col, row, Attr(MenuSettings.BorderFg, MenuSettings.TextBg),
             std::string(1, static_cast<char>(ch)));
}

// Puts one row's cells x1..x2 back from the entry copy, kept inside the display.
void Copy_Back(const CallState& st, int x1, int x2, int row) {
  x1 = std::max(x1, 1);
  x2 = std::min(x2, 80);
  if (x1 > x2 || row < 1 || row > st.CopyRows) return;
  // Zero-based cell number: row 2, column 5 gives 80 + 4 = 84. The count is then cut so the copy
  // stops at the end of the write target.
  int offset = (row - 1) * 80 + (x1 - 1);
  int n = std::min(x2 - x1 + 1, Write_Target_Cells - offset);
  if (n <= 0) return;
  Move_To_Screen(st.Copy.data() + offset, Write_Target + offset, n);
}

// Fills the table from the flat list, each title opening an entry that the texts after it join. An
// entry's count and width are known only when the next title or the end marker arrives, so they
// are stored then.
void Parse(const MenuDefinition& definition, CallState& st) {
  st.Table = {};
  if (definition[0].empty() || definition[0][0] != '\\') Menu_Error(1);
  int index = 0, subs = 0, width = 0;
  for (const std::string& whole : definition) {
    std::string s = whole.substr(0, kTextCapacity);
    if (s.empty()) continue;
    if (s[0] == '\\') {
      if (index > 0) {
        st.Table[index].SubCount = static_cast<uint8_t>(subs);
        st.Table[index].SubWidth = static_cast<uint8_t>(width);
      }
      if (s.size() < 2) Menu_Error(2);
      bool end_marker = s == "\\\\";
      // Taken before index moves on, so it counts the titles alone. It stays 0 when no marker is
      // found or when the marker comes first, and both end in error 5.
      if (end_marker) st.MainCount = index;
      // The marker uses a slot too: with seven titles it takes slot 8, and with eight it would
      // need slot 9 and fails.
      if (++index > kTableSlots) Menu_Error(3);
      st.Table[index].Title = s.substr(1);
      subs = 0;
      width = 0;
      if (end_marker) break;
    } else {
      if (++subs > kMaxSubs) Menu_Error(4);
      st.Table[index].Subs[subs - 1] = s;
      width = std::max(width, static_cast<int>(s.size()));
    }
  }
  if (st.MainCount == 0) Menu_Error(5);
  if (st.MainCount < 2) Menu_Error(6);
}

// With BarX 1, Gap 2 and two titles of four letters, the titles start at columns 4 and 10 and
// BarWidth is 3 + 6 + 6 = 15, so the right end falls on column 16.
void Lay_Out_Bar(CallState& st) {
  const MenuSettingsRecord& m = MenuSettings;
  st.TitleRow = m.BarY + (Bordered() ? 1 : 0);
  int col = 1 + m.BarX + m.Gap;
  st.BarWidth = m.Gap + 1;
  for (int k = 1; k <= st.MainCount; ++k) {
    st.TitleCol[k] = col;
    int step = static_cast<int>(st.Table[k].Title.size()) + m.Gap;
    col += step;
    st.BarWidth += step;
  }
  if (m.BarX + st.BarWidth > 80) Menu_Error(7);
}

// A highlighted title shows no hot letter. The cursor is left on the title drawn last, so callers
// draw the highlighted one after the plain ones.
void Draw_Title(const CallState& st, int k, bool highlighted) {
  const MenuSettingsRecord& m = MenuSettings;
  const std::string& title = st.Table[k].Title;
  int x = st.TitleCol[k], y = st.TitleRow;
  if (highlighted) {
    Fast_Write(x, y, Attr(m.HiFg, m.MainHiBg), title);
  } else {
    Fast_Write(x, y, Attr(m.TextFg, m.TextBg), title);
    if (int hot = Hot_Position(title))
      Fast_Write(x + hot - 1, y, Attr(m.HotFg, m.TextBg), title.substr(hot - 1, 1));
  }
  Place_Cursor(x, y);
}

void Draw_Bar(const CallState& st) {
  const MenuSettingsRecord& m = MenuSettings;
  if (Bordered())
    Draw_Filled_Box(m.BarX, m.BarY, Bar_End(st), m.BarY + 2, m.BorderFg, m.TextBg, m.BorderStyle);
  else
    Clear_Area(m.BarX, m.BarY, Bar_End(st), m.BarY, m.BorderFg, m.TextBg);
  for (int k = 1; k <= st.MainCount; ++k) Draw_Title(st, k, false);
  Draw_Title(st, st.Main, true);
}

// The mark or blank stands at BoxLeft + 1 and the text starts at BoxLeft + 2. Both forms cover the
// same cells, so a plain redraw wipes the marks.
void Draw_Sub(const CallState& st, int j, bool highlighted) {
  const MenuSettingsRecord& m = MenuSettings;
  const std::string& text = st.Table[st.Main].Subs[j - 1];
  int x = st.BoxLeft + 1, y = st.BoxTop + j;
  if (highlighted) {
    Fast_Write(x, y, Attr(m.HiFg, m.SubHiBg),
               static_cast<char>(m.LeftMark) + text + static_cast<char>(m.RightMark));
  } else {
    Fast_Write(x, y, Attr(m.TextFg, m.TextBg), " " + text + " ");
    if (int hot = Hot_Position(text))
      Fast_Write(st.BoxLeft + 1 + hot, y, Attr(m.HotFg, m.TextBg), text.substr(hot - 1, 1));
  }
  Place_Cursor(x, y);
}

// Sets the mode even when the pick has no subs, so moving on to a neighbour with subs opens its
// box.
void Open_Pull_Down(CallState& st) {
  const MenuSettingsRecord& m = MenuSettings;
  st.PullDown = true;
  const MenuEntry& e = st.Table[st.Main];
  if (e.SubCount == 0) return;
  st.BoxLeft = st.Main == 1 ? m.BarX + 1 : st.TitleCol[st.Main] - 3;
  // The three extra columns hold two marks and the right border: left 7 and width 6 give right 16,
  // with 8 to 15 inside.
  st.BoxRight = st.BoxLeft + e.SubWidth + 3;
  if (st.BoxLeft < 1) {  // only with no gap and a one-letter first title
    st.BoxRight += 1 - st.BoxLeft;
    st.BoxLeft = 1;
  }
  if (st.BoxRight > 80) {
    st.BoxLeft = 80 - (st.BoxRight - st.BoxLeft);
    st.BoxRight = 80;
  }
  // On a bordered bar the box's top row is the bar's lower border, which is why junction
  // characters are needed there.
  st.BoxTop = m.BarY + 1 + (Bordered() ? 1 : 0);
  st.BoxBottom = st.BoxTop + 1 + e.SubCount;
  Draw_Filled_Box(st.BoxLeft, st.BoxTop, st.BoxRight, st.BoxBottom, m.BorderFg, m.TextBg,
                  m.BorderStyle);
  Put(st.BoxLeft, st.BoxTop, st.Joins.TeeDown);
  int bar_end = Bar_End(st);
  if (st.BoxRight < bar_end) {
    Put(st.BoxRight, st.BoxTop, st.Joins.TeeDown);
  } else if (st.BoxRight == bar_end) {
    Put(st.BoxRight, st.BoxTop, st.Joins.TeeLeft);
  } else {
    // The box reaches past the bar: its corner stands out to the right, and the bar's own corner
    // becomes a tee.
    Put(st.BoxRight, m.BarY + 2, st.Joins.TopRight);
    Put(bar_end, st.BoxTop, st.Joins.TeeUp);
  }
  st.Shown = true;
  for (int j = 1; j <= e.SubCount; ++j) Draw_Sub(st, j, false);
  st.Sub = e.CurrentSub;
  if (st.Sub < 1 || st.Sub > e.SubCount) st.Sub = 1;
  Draw_Sub(st, st.Sub, true);
}

// Must run while Main is still the pick whose box is open, since Sub is remembered in that pick's
// entry. PullDown is left as it is, which lets Move_Main open a box for the next pick.
void Close_Pull_Down(CallState& st) {
  if (!st.Shown) return;
  const MenuSettingsRecord& m = MenuSettings;
  // Turns the junctions back into border line. If the box reached the bar's end or went past it,
  // steps below overwrite the cell at BoxRight, so they must come later.
  Put(st.BoxLeft, m.BarY + 2, st.Joins.Horizontal);
  Put(st.BoxRight, m.BarY + 2, st.Joins.Horizontal);
  // A box pushed left of the bar is put back from its own left edge too.
  int left = std::min<int>(m.BarX, st.BoxLeft);
  for (int row = m.BarY + 1 + 2 * (Bordered() ? 1 : 0); row <= st.CopyRows; ++row)
    Copy_Back(st, left, 80, row);
  int bar_end = Bar_End(st);
  if (Bordered() && st.BoxRight >= bar_end) {
    Copy_Back(st, bar_end + 1, 80, m.BarY + 2);
    Put(bar_end, m.BarY + 2, st.Joins.BottomRight);
  }
  st.Table[st.Main].CurrentSub = st.Sub;
  st.Shown = false;
  if (Bordered() && st.BoxLeft < m.BarX) {
    Copy_Back(st, st.BoxLeft, m.BarX - 1, m.BarY + 2);
    Draw_Bar(st);  // the box ran over the bar's lower-left corner
  }
}

void Move_Main(CallState& st, int to) {
  if (st.PullDown) Close_Pull_Down(st);
  Draw_Title(st, st.Main, false);
  st.Main = static_cast<uint8_t>(to);
  Draw_Title(st, st.Main, true);
  if (st.PullDown) Open_Pull_Down(st);
}

void Move_Sub(CallState& st, int to) {
  Draw_Sub(st, st.Sub, false);
  st.Sub = static_cast<uint8_t>(to);
  Draw_Sub(st, st.Sub, true);
}

// The keys that move between main picks act the same in both modes
// (Move_Main takes the pull-down along). True when key was one of them.
bool Main_Pick_Key(CallState& st, uint8_t key) {
  switch (key) {
    case key::kRight:
      Move_Main(st, st.Main == st.MainCount ? 1 : st.Main + 1);
      return true;
    case key::kLeft:
      Move_Main(st, st.Main == 1 ? st.MainCount : st.Main - 1);
      return true;
    // Mouse moves stop at the last and first picks, where the arrow keys wrap round.
    case key::kMouseRight:
      if (st.Main < st.MainCount) Move_Main(st, st.Main + 1);
      return true;
    case key::kMouseLeft:
      if (st.Main > 1) Move_Main(st, st.Main - 1);
      return true;
    default:
      return false;
  }
}

// Key_Step has already made letters upper case. When two titles share a hot letter, the first one
// wins.
void Key_On_Bar(CallState& st, uint8_t key) {
  const MenuEntry& e = st.Table[st.Main];
  if (key >= 'A' && key <= 'Z') {
    for (int k = 1; k <= st.MainCount; ++k) {
      int hot = Hot_Position(st.Table[k].Title);
      if (hot && st.Table[k].Title[hot - 1] == key) {
        Move_Main(st, k);
        Open_Pull_Down(st);
        return;
      }
    }
    return;
  }
  switch (key) {
    case key::kEnter:
    case key::kMouseLeftButton:
      if (e.SubCount > 0) {
        Open_Pull_Down(st);
      } else {
        st.Sub = 0;
        st.Done = true;
      }
      break;
    case key::kEsc:
    case key::kMouseRightButton:
      if (MenuSettings.AllowEsc) {
        st.Main = 0;
        st.Done = true;
      }
      break;
    case key::kDown:
    case key::kMouseDown:
      if (e.SubCount > 0) Open_Pull_Down(st);
      break;
    case key::kHome:
      Move_Main(st, 1);
      break;
    case key::kEnd:
      Move_Main(st, st.MainCount);
      break;
    default:
      break;
  }
}

// A hot letter here ends the menu at once, while on the bar it only opens the box. In this mode
// count is 0 when the pick has no subs.
void Key_In_Pull_Down(CallState& st, uint8_t key) {
  int count = st.Table[st.Main].SubCount;
  if (key >= 'A' && key <= 'Z') {
    for (int j = 1; j <= count; ++j) {
      const std::string& text = st.Table[st.Main].Subs[j - 1];
      int hot = Hot_Position(text);
      if (hot && text[hot - 1] == key) {
        Move_Sub(st, j);
        st.Done = true;
        return;
      }
    }
    return;
  }
  switch (key) {
    case key::kEnter:
    case key::kMouseLeftButton:
      // Sub may still hold the value from a box shown earlier.
      if (count == 0) st.Sub = 0;
      st.Done = true;
      break;
    case key::kEsc:
    case key::kMouseRightButton:
      // With EscFromPullDown off, Esc goes back to the bar whatever AllowEsc says; with it on, Esc
      // leaves the menu only if AllowEsc is set.
      if (!MenuSettings.EscFromPullDown) {
        Close_Pull_Down(st);
        st.PullDown = false;
        Draw_Bar(st);
      } else if (MenuSettings.AllowEsc) {
        st.Main = 0;
        st.Done = true;
      }
      break;
    case key::kDown:
      if (count > 0) Move_Sub(st, st.Sub == count ? 1 : st.Sub + 1);
      break;
    case key::kMouseDown:
      if (count > 0 && st.Sub < count) Move_Sub(st, st.Sub + 1);
      break;
    case key::kUp:
      if (count > 0) Move_Sub(st, st.Sub == 1 ? count : st.Sub - 1);
      break;
    case key::kMouseUp:
      if (count > 0 && st.Sub > 1) Move_Sub(st, st.Sub - 1);
      break;
    case key::kHome:
      if (count > 0)
        Move_Sub(st, 1);
      else
        Move_Main(st, 1);
      break;
    case key::kEnd:
      if (count > 0)
        Move_Sub(st, count);
      else
        Move_Main(st, st.MainCount);
      break;
    default:
      break;
  }
}

// The hook gets the key by reference before it is acted on and may replace it; whatever it leaves
// is then handled as the key pressed. On the bar it is given sub 0.
void Key_Step(CallState& st) {
  uint8_t key = Get_Key();
  if (MenuSettings.KeyHook) MenuSettings.KeyHook(key, st.Main, st.PullDown ? st.Sub : 0);
  key = platform::Upper_Ascii(key);
  if (Main_Pick_Key(st, key)) return;
  if (st.PullDown)
    Key_In_Pull_Down(st, key);
  else
    Key_On_Bar(st, key);
}

}  // namespace

// The definition is checked and the screen copied before anything is drawn. On entry, sub 0 starts
// on the bar and another value opens the box at once; on return, main 0 means Esc.
void Pull_Menu(const MenuDefinition& definition, uint8_t& main, uint8_t& sub) {
  CallState st;
  st.Joins = Junctions_For(MenuSettings.BorderStyle);
  Parse(definition, st);

  st.CopyRows = Screen_Lines;
  if (platform::Largest_Free_Block() < static_cast<std::size_t>(st.CopyRows) * 160) Menu_Error(8);
  st.Copy.assign(static_cast<std::size_t>(st.CopyRows) * 80, 0);
  Save_Area(1, 1, 80, st.CopyRows, st.Copy.data());

  // A pick past the end would index beyond the table; start on the first.
  st.Main = (main < 1 || main > st.MainCount) ? 1 : main;
  st.Sub = sub;
  Lay_Out_Bar(st);
  Draw_Bar(st);
  // Each pick starts at its first sub; the caller's sub then replaces that for the entry pick
  // alone, so this loop must come first.
  for (int k = 1; k <= st.MainCount; ++k) st.Table[k].CurrentSub = 1;
  st.Table[st.Main].CurrentSub = st.Sub;
  if (st.Sub != 0) Open_Pull_Down(st);

  while (!st.Done) Key_Step(st);

  if (MenuSettings.RestoreScreen) Restore_Area(1, 1, 80, st.CopyRows, st.Copy.data());
  main = st.Main;
  sub = st.Sub;
}
