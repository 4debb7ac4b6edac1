// Stacked windows, saved screens, cursor control and one-line messages.
#pragma once

#include <cstdint>
#include <string_view>

extern uint8_t Screen_Lines;
extern uint8_t Shadow_Colour;
extern uint16_t Last_Window_Error;
extern bool Fatal_Window_Errors;

void Windows_Start_Up();

void Make_Window(int x1, int y1, int x2, int y2, uint8_t fore, uint8_t back, int style);
void Remove_Window();
int Window_Count();

// Store must hold (x2 - x1 + 1) x (y2 - y1 + 1) cells.
void Save_Area(int x1, int y1, int x2, int y2, uint16_t* store);
void Restore_Area(int x1, int y1, int x2, int y2, const uint16_t* store);
void Move_From_Screen(const uint16_t* source, uint16_t* destination, int n);
void Move_To_Screen(const uint16_t* source, uint16_t* destination, int n);

void Get_Cursor(uint8_t& col, uint8_t& row, uint8_t& top, uint8_t& bottom);
void Goto_XY(int col, int row);       // no bounds test: a row off the screen hides the cursor
void Place_Cursor(int col, int row);  // a position off the screen is ignored
void Cursor_Size(uint8_t top, uint8_t bottom);
void Block_Cursor();
void Normal_Cursor();

void Create_Screen(int n, int rows);
void Save_Screen(int n);
void Restore_Screen(int n);
void Dispose_Screen(int n);
void Clear_Screen(int n);

uint8_t Show_Message_Key(int col, int row, uint8_t fore, uint8_t back, std::string_view text);

// The text for an error number; empty for 0 and unknown numbers.
std::string_view Window_Error_Text(int n);
