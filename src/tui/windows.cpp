/*
 * Keeps what is on the display so that it can be put back: a stack of up to ten windows, each with
 * the cells and cursor it covered, and ten numbered whole-screen buffers. Make_Window saves before
 * it draws and Remove_Window undoes the newest record, so windows come off in reverse order. Area
 * copies go through Write_Target, which Clear_Screen points at a buffer for a moment, while
 * whole-screen copies use display memory directly. Failures go through Fail, which leaves a number
 * in Last_Window_Error and halts only when Fatal_Window_Errors is set.
 */
#include "tui/windows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/console.h"
#include "platform/pc.h"
#include "tui/screen.h"

uint8_t Screen_Lines = 25;
uint8_t Shadow_Colour = 8;
uint16_t Last_Window_Error = 0;
bool Fatal_Window_Errors = false;

namespace {

// Saved holds the covered rectangle row by row, shadow included. The corners are those of that
// rectangle, not of the box drawn.
struct WindowRecord {
  std::vector<uint16_t> Saved;
  uint8_t X1, Y1, X2, Y2;
  uint8_t CursorX, CursorY, CursorTop, CursorBottom;
};

// Buffer holds Lines rows of 80 cells. When another height is asked for, the record is disposed of
// and made anew, not resized.
struct ScreenRecord {
  uint8_t CursorX, CursorY, CursorTop, CursorBottom;
  uint8_t Lines;
  std::vector<uint16_t> Buffer;
};

constexpr int kMaxWindows = 10;
constexpr int kMaxScreens = 10;

std::array<std::unique_ptr<WindowRecord>, kMaxWindows + 1> g_stack;  // slots 1-10
// Also the index of the newest window in g_stack; 0 means none is open.
int g_window_count = 0;
std::array<std::unique_ptr<ScreenRecord>, kMaxScreens + 1> g_screens;  // slots 1-10

// Returns to the caller unless errors are fatal, so each caller must itself leave or carry on
// after it.
void Fail(int n) {
  Last_Window_Error = static_cast<uint16_t>(n);
  if (Fatal_Window_Errors) {
    platform::Print_After_Restore("Fatal Error (Windows -- " + std::string(Window_Error_Text(n)) +
                                  "\n");
    platform::Pause(5000);
    platform::Halt(11);
  }
}

// Columns and rows count from 1: column 5 of row 3 is cell 2 * 80 + 4 = 164.
uint16_t* Cell(int col, int row) {
  return Write_Target + (row - 1) * 80 + (col - 1);
}

// Cells of a rectangle row that lie inside the target; the rest is skipped
// rather than copied from or to memory outside the display.
int Cells_In_Target(int col, int row, int w) {
  // In a target of 2000 cells, column 78 of row 25 starts at 24 * 80 + 77 = 1997, so a width of 10
  // is cut to 3; row 26 starts at 2000 and gives 0. The limit is the end of the target, not of the
  // row.
  long start = (static_cast<long>(row) - 1) * 80 + (col - 1);
  if (start < 0 || start >= Write_Target_Cells) return 0;
  return static_cast<int>(std::min<long>(w, Write_Target_Cells - start));
}

// Callers check n first. ok turns true only once the record is in its slot. Free memory is tested
// for the record and then for its cells at two bytes each, which is 25 * 160 = 4000 bytes for 25
// rows.
void Make_Screen_Record(int n, int rows, bool& ok) {
  ok = false;
  if (platform::Largest_Free_Block() < 9) {
    Fail(3);
    return;
  }
  auto rec = std::make_unique<ScreenRecord>();
  if (platform::Largest_Free_Block() < static_cast<std::size_t>(rows) * 160) {
    Fail(3);
    return;
  }
  rec->Lines = static_cast<uint8_t>(rows);
  rec->Buffer.assign(static_cast<std::size_t>(std::max(rows, 0)) * 80, 0);
  g_screens[n] = std::move(rec);
  ok = true;
}

bool Screen_Number_Ok(int n) {
  return n >= 1 && n <= kMaxScreens;
}

}  // namespace

void Windows_Start_Up() {
  for (auto& w : g_stack) w.reset();
  g_window_count = 0;
  for (auto& s : g_screens) s.reset();
  Screen_Lines = static_cast<uint8_t>(platform::Console_Rows());
  Last_Window_Error = 0;
  Fatal_Window_Errors = false;
  Shadow_Colour = 8;
}

int Window_Count() {
  return g_window_count;
}

std::string_view Window_Error_Text(int n) {
  switch (n) {
    case 1:
      return "Max screens exceeded";
    case 2:
      return "Max Windows Exceeded";
    case 3:
      return "Insufficient memory to create screen";
    case 6:
      return "Screen has not been created - cannot dispose";
    case 7:
      return "Screen has not been created - cannot restore";
    case 8:
      return "Screen does not exist cannot clear";
    default:
      return "";
  }
}

void Make_Window(int x1, int y1, int x2, int y2, uint8_t fore, uint8_t back, int style) {
  Last_Window_Error = 0;
  // Styles 5 to 9 are boxes 0 to 4 with a shadow on the left and below. At column 1 there is no
  // room on the left, so the shadow is dropped but the box style stays the same.
  bool shadow = style >= 5 && style <= 9 && x1 > 1;
  // Save what the window will cover.
  if (g_window_count == kMaxWindows) {
    Fail(2);
  } else if (platform::Largest_Free_Block() < 12) {
    Fail(3);
  } else {
    // The saved rectangle takes in the shadow: a window from 5,6 to 75,19 saves 4,6 to 75,20,
    // which is 72 * 15 = 1080 cells.
    int sx1 = shadow ? x1 - 1 : x1, sy1 = y1, sx2 = x2, sy2 = shadow ? y2 + 1 : y2;
    std::size_t cells = static_cast<std::size_t>(std::max(sx2 - sx1 + 1, 0)) *
                        static_cast<std::size_t>(std::max(sy2 - sy1 + 1, 0));
    if (platform::Largest_Free_Block() < cells * 2) {
      Fail(3);
    } else {
      auto rec = std::make_unique<WindowRecord>();
      // Zeroed first because Save_Area leaves the entries for cells outside the target untouched.
      rec->Saved.assign(cells, 0);
      Save_Area(sx1, sy1, sx2, sy2, rec->Saved.data());
      rec->X1 = static_cast<uint8_t>(sx1);
      rec->Y1 = static_cast<uint8_t>(sy1);
      rec->X2 = static_cast<uint8_t>(sx2);
      rec->Y2 = static_cast<uint8_t>(sy2);
      Get_Cursor(rec->CursorX, rec->CursorY, rec->CursorTop, rec->CursorBottom);
      g_stack[++g_window_count] = std::move(rec);
    }
  }
  // Drawn even when nothing could be saved.
  int box = (style >= 5 && style <= 9) ? style - 5 : style;
  Draw_Filled_Box(x1, y1, x2, y2, fore, back, box);
  if (shadow) {
    std::string block(1, static_cast<char>(219));
    for (int row = y1 + 1; row <= y2 + 1; ++row) Write_At(x1 - 1, row, Shadow_Colour, 0, block);
    // The strip below stops two columns short of the right border: from 5 to 75 it is 69 blocks,
    // in columns 5 to 73.
    Write_At(x1, y2 + 1, Shadow_Colour, 0, Repeat_Char(x2 - x1 - 1, static_cast<char>(219)));
  }
}

void Remove_Window() {
  Last_Window_Error = 0;
  if (g_window_count == 0) return;
  WindowRecord& w = *g_stack[g_window_count];
  Restore_Area(w.X1, w.Y1, w.X2, w.Y2, w.Saved.data());
  Goto_XY(w.CursorX, w.CursorY);
  Cursor_Size(w.CursorTop, w.CursorBottom);
  // The record is freed last, since w refers to it until here.
  g_stack[g_window_count].reset();
  --g_window_count;
}

void Save_Area(int x1, int y1, int x2, int y2, uint16_t* store) {
  // The width is kept to one byte. An empty text in Show_Message_Key gives x2 = x1 - 1, so the
  // width is 0 and nothing is copied.
  int w = (x2 - x1 + 1) & 0xFF;
  for (int r = y1; r <= y2; ++r)
    Move_From_Screen(Cell(x1, r), store + (r - y1) * w, Cells_In_Target(x1, r, w));
}

// Steps through store with the same row width and clipping as Save_Area, so store must come from a
// save of the same rectangle.
void Restore_Area(int x1, int y1, int x2, int y2, const uint16_t* store) {
  int w = (x2 - x1 + 1) & 0xFF;
  for (int r = y1; r <= y2; ++r)
    Move_To_Screen(store + (r - y1) * w, Cell(x1, r), Cells_In_Target(x1, r, w));
}

void Move_From_Screen(const uint16_t* source, uint16_t* destination, int n) {
  if (n > 0) std::memmove(destination, source, static_cast<std::size_t>(n) * 2);
}

void Move_To_Screen(const uint16_t* source, uint16_t* destination, int n) {
  if (n > 0) std::memmove(destination, source, static_cast<std::size_t>(n) * 2);
}

// Turns the platform's 0-based position into the 1-based one used here; Goto_XY does the reverse,
// so a saved position can be handed straight back to it.
void Get_Cursor(uint8_t& col, uint8_t& row, uint8_t& top, uint8_t& bottom) {
  platform::CursorState c = platform::Get_Cursor();
  col = static_cast<uint8_t>(c.Col + 1);
  row = static_cast<uint8_t>(c.Row + 1);
  top = c.Top & 0x0F;
  bottom = c.Bottom & 0x0F;
}

void Goto_XY(int col, int row) {
  platform::Set_Cursor_Position(static_cast<uint8_t>(col - 1), static_cast<uint8_t>(row - 1));
}

void Place_Cursor(int col, int row) {
  platform::Console_Goto(col, row);
}

void Cursor_Size(uint8_t top, uint8_t bottom) {
  platform::Set_Cursor_Shape(top, bottom);
}

void Block_Cursor() {
  if (Video_Segment == kMonoSegment)
    Cursor_Size(0, 13);
  else
    Cursor_Size(0, 7);
}

void Normal_Cursor() {
  if (Video_Segment == kMonoSegment)
    Cursor_Size(12, 13);
  else
    Cursor_Size(6, 7);
}

// A number above 10 is error 1, while one below 1 is ignored without an error. A slot that already
// has the right height is kept and only cleared.
void Create_Screen(int n, int rows) {
  Last_Window_Error = 0;
  if (n > kMaxScreens) {
    Fail(1);
    return;
  }
  if (!Screen_Number_Ok(n)) return;
  if (g_screens[n] && g_screens[n]->Lines != rows) Dispose_Screen(n);
  if (!g_screens[n]) {
    bool ok;
    Make_Screen_Record(n, rows, ok);
    if (!ok) return;
  }
  ScreenRecord& s = *g_screens[n];
  bool mono = Video_Segment == kMonoSegment;
  s.CursorTop = mono ? 12 : 6;
  s.CursorBottom = mono ? 13 : 7;
  s.CursorX = 1;
  s.CursorY = 1;
  s.Lines = static_cast<uint8_t>(rows);
  Clear_Screen(n);
}

// Makes the slot when it is missing or has another height, so Create_Screen need not come first.
void Save_Screen(int n) {
  if (n > kMaxScreens) {
    Fail(1);
    return;
  }
  if (!Screen_Number_Ok(n)) return;
  if (g_screens[n] && g_screens[n]->Lines != Screen_Lines) Dispose_Screen(n);
  if (!g_screens[n]) {
    bool ok;
    Make_Screen_Record(n, Screen_Lines, ok);
    if (!ok) return;
  }
  ScreenRecord& s = *g_screens[n];
  Get_Cursor(s.CursorX, s.CursorY, s.CursorTop, s.CursorBottom);
  s.Lines = Screen_Lines;
  Move_From_Screen(platform::Display_Memory, s.Buffer.data(), Screen_Lines * 80);
  Last_Window_Error = 0;
}

void Restore_Screen(int n) {
  if (!Screen_Number_Ok(n) || !g_screens[n]) {
    Fail(7);
    return;
  }
  Last_Window_Error = 0;
  ScreenRecord& s = *g_screens[n];
  // A buffer may have been created with more rows than the display has; only the part that fits is
  // copied.
  int cells = std::min<int>(s.Lines * 80, platform::kRows * platform::kColumns);
  Move_To_Screen(s.Buffer.data(), platform::Display_Memory, cells);
  Goto_XY(s.CursorX, s.CursorY);
  Cursor_Size(s.CursorTop, s.CursorBottom);
}

void Dispose_Screen(int n) {
  if (!Screen_Number_Ok(n) || !g_screens[n]) {
    Fail(6);
    return;
  }
  Last_Window_Error = 0;
  g_screens[n].reset();
}

void Clear_Screen(int n) {
  if (!Screen_Number_Ok(n) || !g_screens[n]) {
    Fail(8);
    return;
  }
  Last_Window_Error = 0;
  ScreenRecord& s = *g_screens[n];
  // Clear_Area draws wherever Write_Target points. Pointer and cell count are swapped together and
  // must both be put back, or later writes would land in this buffer.
  uint16_t* saved = Write_Target;
  int saved_cells = Write_Target_Cells;
  Write_Target = s.Buffer.data();
  Write_Target_Cells = static_cast<int>(s.Buffer.size());
  Clear_Area(1, 1, 80, s.Lines, 14, 0);
  Write_Target = saved;
  Write_Target_Cells = saved_cells;
}

uint8_t Show_Message_Key(int col, int row, uint8_t fore, uint8_t back, std::string_view text) {
  // The buffer below holds 80 cells, so the text is cut before its length is taken.
  text = text.substr(0, 80);
  int len = static_cast<int>(text.size());
  Last_Window_Error = 0;
  uint16_t buffer[80];
  Save_Area(col, row, col + len - 1, row, buffer);
  Write_At(col, row, fore, back, text);
  uint8_t key = Get_Key();
  Restore_Area(col, row, col + len - 1, row, buffer);
  return key;
}
