#include "app/startup.h"
#include "cli/cli.h"

// A command runs on the command line; none starts the full-screen editor.
int main(int argc, char** argv) {
  Note_Start_Folder();
  return Run_Command_Line(argc, argv, Run_Krovnest);
}
