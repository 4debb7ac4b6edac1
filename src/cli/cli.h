// The command line: krovnest [-C DIR] [COMMAND ...]. With no command it
// starts the full-screen editor in the data folder.
#pragma once

// editor runs the full-screen program and answers its exit status; the
// command line never knows more of it than that.
int Run_Command_Line(int argc, char** argv, int (*editor)());
