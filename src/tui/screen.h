// Screen writing, colours, boxes and keys: the lowest layer of the toolkit.
// Writes go straight into display memory; nothing here talks to a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Colour numbers of the PC text modes.
enum Colour : uint8_t {
  kBlack = 0,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGray,
  kDarkGray,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite
};

constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kMonoSegment = 0xB000;

// ---- unit state ----
extern uint16_t Video_Segment;
extern uint16_t* Write_Target;  // display memory, or a saved screen while it is cleared
extern int Write_Target_Cells;  // how many cells Write_Target holds
extern bool Snow_Check;         // always off: no CGA behind a terminal
extern uint8_t Plain_Fore;
extern uint8_t Plain_Back;
extern bool Mouse_Present;
extern int16_t Mouse_X_Threshold;

// Start-ups, in the order the program runs them.
void Screen_Start_Up();    // Detect_Screen
void Keyboard_Start_Up();  // mouse detection, idle hook that does nothing

uint8_t Attr(uint8_t fore, uint8_t back);
void Fast_Write(int col, int row, uint8_t attr, std::string_view text);
void Write_At(int col, int row, uint8_t fore, uint8_t back, std::string_view text);
void Write_Center(int row, uint8_t fore, uint8_t back, std::string_view text);
void Write_Plain(int col, int row, std::string_view text);
std::string Repeat_Char(int n, char ch);
void Clear_Area(int x1, int y1, int x2, int y2, uint8_t fore, uint8_t back);
void Draw_Box(int x1, int y1, int x2, int y2, uint8_t fore, uint8_t back, int style);
void Draw_Filled_Box(int x1, int y1, int x2, int y2, uint8_t fore, uint8_t back, int style);
bool Is_Colour_Screen();

using IdleProc = void (*)();
void Set_Idle_Hook(IdleProc p);
// The next key code. Characters the terminal sent as text (letters outside
// ASCII, pastes) are no keys: Get_Key passes over them.
uint8_t Get_Key();
// What a form reads: a key code, or a character sent as text (Text set; Code
// is its CP437 byte, 0 for a character without a glyph).
struct KeyOrText {
  uint8_t Code = 0;
  bool Text = false;
};
KeyOrText Get_Key_Or_Text();
void Set_Caps_Lock(bool on);

// The key code for a BIOS keystroke, or -1 when the key is thrown away.
int Map_Keystroke(uint8_t ch, uint8_t scan);

// Reading display memory back (tests, the menu's screen copy).
uint8_t Char_At(int col, int row);
uint8_t Attr_At(int col, int row);
std::string Text_At(int col, int row, int length);
