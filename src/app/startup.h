// Program entry: start-up in its fixed order, the title screen, the main loop.
#pragma once

// Starts every unit on the installed backend, as the program does.
void Start_Up();
// Runs the program on the terminal; returns the exit code.
int Run_Krovnest();
