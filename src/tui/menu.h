// The pull-down menu engine.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// 60 strings of up to 30 characters; main picks begin with a backslash, the
// string of two backslashes ends the definition.
using MenuDefinition = std::array<std::string, 60>;

using MenuKeyHook = void (*)(uint8_t& key, uint8_t main, uint8_t sub);

struct MenuSettingsRecord {
  uint8_t BarX;
  uint8_t BarY;
  uint8_t BorderStyle;
  uint8_t TextFg;
  uint8_t TextBg;
  uint8_t HotFg;
  uint8_t MainHiBg;
  uint8_t HiFg;
  uint8_t SubHiBg;
  uint8_t BorderFg;
  uint8_t Gap;
  uint8_t LeftMark;
  uint8_t RightMark;
  uint8_t AllowEsc;
  uint8_t RestoreScreen;
  uint8_t EscFromPullDown;
  MenuKeyHook KeyHook;
};

extern MenuSettingsRecord MenuSettings;

// Fills MenuSettings with its defaults (colour or monochrome) and sets
// Mouse_X_Threshold to 4.
void Menu_Start_Up();

// Runs the menu. Main and Sub are read on entry and set on return.
// A broken definition ends the program with exit code 12.
void Pull_Menu(const MenuDefinition& definition, uint8_t& main, uint8_t& sub);
