// The program's outer loop: the pull-down menu over the title screen.
#pragma once

void Main_Menu_Loop();
