#include "app/main_menu.h"

#include "tui/screen.h"

// Until the menu is in, any key ends the program.
void Main_Menu_Loop() { Get_Key(); }
