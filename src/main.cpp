#include <csignal>

#include "app/startup.h"
#include "cli/cli.h"

// A command runs on the command line; none starts the full-screen editor.
int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) fails with EFBIG and is
  // said, and the journal puts the file back; it never ends the program
  // half-way without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  Note_Start_Folder();
  return Run_Command_Line(argc, argv, Run_Krovnest);
}
