// The toolkit's part of the program's start-up (Start_Up in app/startup.cpp,
// in the same order), for test binaries that link no room above tui.
#pragma once

#include "platform/console.h"
#include "tui/forms.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace testing_support {

inline void Start_Toolkit() {
  platform::Console_Set_Colours(7, 0);
  Screen_Start_Up();
  Keyboard_Start_Up();
  Windows_Start_Up();
  Forms_Start_Up();
  Menu_Start_Up();
  platform::Console_Set_Colours(7, 0);
  platform::Console_Clear();
}

}  // namespace testing_support
