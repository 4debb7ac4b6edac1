// The title screen that stays behind everything, with its date and clock.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t Clock_Column;
extern uint8_t Clock_Row;
extern uint8_t Clock_Fore;
extern uint8_t Clock_Back;

void Clock_Start_Up();
std::string Date_Text();
std::string Time_Text();
void Show_Clock();
void Draw_Title_Screen();

// The maker's two-line rights notice (title screen, About, quit banner).
extern const char* const kRightsLine1;
extern const char* const kRightsLine2;
