// Start-up for tests of common and the data modules: the toolkit, then the
// shell's colours, as the program starts them.
#include "common/file_error_window.h"
#include "common/shell.h"
#include "support/machine.h"
#include "support/start/toolkit.h"

namespace testing_support {

void Start_Rooms() {
  Start_Toolkit();
  Set_Colours();
  Use_Window_Journal_Prompts();
}

}  // namespace testing_support
