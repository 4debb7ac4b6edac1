/*
 * Writes character and attribute cells straight into display memory, using one current attribute
 * for text and blanks alike. The cursor is kept outside, 0-based, and is read and set again around
 * each write.
 */
#include "platform/console.h"

#include <algorithm>

#include "platform/pc.h"

namespace platform {
namespace {
uint8_t g_attr = 0x07;

void Scroll_Up() {
  std::copy(Display_Memory + kColumns, Display_Memory + kRows * kColumns, Display_Memory);
  std::fill(Display_Memory + (kRows - 1) * kColumns, Display_Memory + kRows * kColumns,
            static_cast<uint16_t>(' ' | (g_attr << 8)));
}
}  // namespace

void Console_Set_Colours(uint8_t fore, uint8_t back) {
  // Bit 4 of fore becomes the blink bit: fore 0x1E on back 1 gives 0x9E.
  g_attr = static_cast<uint8_t>(((back & 0x07) << 4) | (fore & 0x0F) | ((fore & 0x10) ? 0x80 : 0));
}

void Console_Clear() {
  std::fill(std::begin(Display_Memory), std::end(Display_Memory),
            static_cast<uint16_t>(' ' | (g_attr << 8)));
  Set_Cursor_Position(0, 0);
}

void Console_Goto(int col, int row) {
  if (col < 1 || col > kColumns || row < 1 || row > kRows) return;
  Set_Cursor_Position(static_cast<uint8_t>(col - 1), static_cast<uint8_t>(row - 1));
}

void Console_Write(std::string_view text) {
  CursorState c = Get_Cursor();
  // A cursor below the last row is brought back onto it, so the index stays inside the screen.
  int col = c.Col, row = std::min<int>(c.Row, kRows - 1);
  for (char ch : text) {
    Display_Memory[row * kColumns + col] =
        static_cast<uint16_t>(static_cast<uint8_t>(ch) | (g_attr << 8));
    // Wraps as soon as the last column is filled, so a character in the bottom right corner
    // scrolls at once.
    if (++col == kColumns) {
      col = 0;
      if (++row == kRows) {
        Scroll_Up();
        row = kRows - 1;
      }
    }
  }
  Set_Cursor_Position(static_cast<uint8_t>(col), static_cast<uint8_t>(row));
}

int Console_Rows() {
  return kRows;
}

}  // namespace platform
