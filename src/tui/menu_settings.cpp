// MenuSettings and the menu unit's start-up.
#include "tui/menu.h"
#include "tui/screen.h"

namespace {
void No_Key_Hook(uint8_t&, uint8_t, uint8_t) {}
}  // namespace

// Holds zeros and no hook until Menu_Start_Up has run.
MenuSettingsRecord MenuSettings{};

// Reads Video_Segment, so Screen_Start_Up must have run first for the monochrome colours to be
// chosen on such a display.
void Menu_Start_Up() {
  bool mono = Video_Segment == kMonoSegment;
  MenuSettings = MenuSettingsRecord{
      .BarX = 1,
      .BarY = 1,
      .BorderStyle = 1,
      .TextFg = static_cast<uint8_t>(mono ? 7 : 14),
      .TextBg = static_cast<uint8_t>(mono ? 0 : 1),
      .HotFg = static_cast<uint8_t>(mono ? 15 : 11),
      .MainHiBg = static_cast<uint8_t>(mono ? 7 : 4),
      .HiFg = static_cast<uint8_t>(mono ? 0 : 14),
      .SubHiBg = static_cast<uint8_t>(mono ? 7 : 4),
      .BorderFg = static_cast<uint8_t>(mono ? 7 : 3),
      .Gap = 2,
      .LeftMark = 16,
      .RightMark = 17,
      .AllowEsc = 1,
      .RestoreScreen = 1,
      .EscFromPullDown = 1,
      .KeyHook = No_Key_Hook,
  };
  // Keyboard_Start_Up sets this to 1 or 0, so running it later would undo the 4.
  Mouse_X_Threshold = 4;
}
