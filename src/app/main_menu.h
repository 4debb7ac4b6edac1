// The program's outer loop: the pull-down menu over the title screen.
#pragma once

#include "tui/menu.h"

// The definition the loop hands to Pull_Menu.
MenuDefinition Main_Menu_Definition();

// Runs until Exit, Quit To DOS; leaves the closing banner on the screen.
void Main_Menu_Loop();
