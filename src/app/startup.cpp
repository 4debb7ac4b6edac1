#include "app/startup.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/main_menu.h"
#include "app/title.h"
#include "common/file_error_window.h"
#include "common/files.h"
#include "common/shell.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "tui/forms.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {
struct stat start_folder {};
bool start_noted = false;
}  // namespace

void Note_Start_Folder() {
  start_noted = ::stat(".", &start_folder) == 0;
}

void Start_Up() {
  platform::Console_Set_Colours(7, 0);
  Screen_Start_Up();
  Keyboard_Start_Up();
  Windows_Start_Up();
  Clock_Start_Up();
  Forms_Start_Up();
  Menu_Start_Up();
  platform::Console_Set_Colours(7, 0);
  platform::Console_Clear();
  Set_Colours();
  // A journal found at an open is told and asked in the file-error window.
  Use_Window_Journal_Prompts();
}

int Run_Krovnest() {
  auto backend = platform::Make_Terminal_Backend();
  // No terminal, or one of a type that cannot be used: could not start (3),
  // as the command line says of what it could not do.
  if (!backend && !platform::Terminal_Problem().empty()) {
    std::fprintf(stderr, "%s\n", platform::Terminal_Problem().c_str());
    return 3;
  }
  if (!backend) {
    std::fprintf(stderr,
                 "krovnest: needs a terminal of at least 80 x 25 on standard input and output\n");
    return 3;
  }
  struct stat here;
  Set_Data_Folder_Named(start_noted && ::stat(".", &here) == 0 &&
                        (here.st_dev != start_folder.st_dev || here.st_ino != start_folder.st_ino));
  platform::Install_Backend(backend.get());
  Start_Up();
  Draw_Title_Screen();
  Main_Menu_Loop();
  platform::Halt(0);
}
