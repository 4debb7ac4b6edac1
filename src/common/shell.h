// What the shell lends to every function it runs: the colour scheme, the
// beep, and the window-title convention.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct EditorColoursRecord {
  uint8_t WindowFg;
  uint8_t ValueFg;
  uint8_t WindowBg;
  uint8_t MessageFg;
  uint8_t MessageBg;
  uint8_t ActiveFieldFg;
  uint8_t ActiveFieldBg;
  uint8_t IdleFieldFg;
  uint8_t IdleFieldBg;
};

extern EditorColoursRecord EditorColours;
extern std::string WindowTitle;  // capacity 20

inline constexpr std::string_view ProgramVersion = "2.10";
inline constexpr std::string_view CompileDate = "Oct 24, 1994";

// EditorColours for the display in use, and the menu colours.
void Set_Colours();
// 600 Hz for 350 ms.
void Beep();
// Puts title into WindowTitle and writes it on the top border (row y1) so it
// ends one column left of the corner at x2, yellow on blue.
void Write_Window_Title(int x2, int y1, std::string_view title);
// Blanks the middle of the status row (46 blanks, light grey on black).
void Clear_Status_Line();
