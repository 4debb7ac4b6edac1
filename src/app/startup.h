// Program entry: start-up in its fixed order, the title screen, the main loop.
#pragma once

// Starts every unit on the installed backend, as the program does.
void Start_Up();
// Notes the folder the program was started in, before the command line may
// change to the one -C or KROVNEST_DIR names.
void Note_Start_Folder();
// Runs the program on the terminal; returns the exit code. Started in a
// folder other than the noted one, its notices of a missing file name it.
int Run_Krovnest();
