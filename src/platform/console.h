// The console library of the DOS compiler: clear screen, text colours,
// writing at the console cursor, cursor placement. It writes display memory
// and moves the BIOS cursor like everything else.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {
void Console_Set_Colours(uint8_t fore, uint8_t back);
void Console_Clear();                 // blanks the screen in the current colours, cursor to 1,1
void Console_Goto(int col, int row);  // 1-based; ignored off the screen
void Console_Write(std::string_view text);  // at the cursor, wrapping and scrolling
int Console_Rows();
}  // namespace platform
