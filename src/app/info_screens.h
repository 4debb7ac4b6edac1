// The three fixed information screens of the menu: support contacts, About,
// and a description of the game. Each waits for one key or mouse movement.
#pragma once

void Show_Support_Screen();
void Show_About_Screen();
void Show_Game_Info();
