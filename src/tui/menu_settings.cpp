// MenuSettings and the menu unit's start-up.
#include "tui/menu.h"
#include "tui/screen.h"

namespace {
void No_Key_Hook(uint8_t&, uint8_t, uint8_t) {}
}  // namespace

MenuSettingsRecord MenuSettings{};

void Menu_Start_Up() {
  bool mono = Video_Segment == kMonoSegment;
  MenuSettings = MenuSettingsRecord{1,
                                    1,
                                    1,
                                    static_cast<uint8_t>(mono ? 7 : 14),   // TextFg
                                    static_cast<uint8_t>(mono ? 0 : 1),    // TextBg
                                    static_cast<uint8_t>(mono ? 15 : 11),  // HotFg
                                    static_cast<uint8_t>(mono ? 7 : 4),    // MainHiBg
                                    static_cast<uint8_t>(mono ? 0 : 14),   // HiFg
                                    static_cast<uint8_t>(mono ? 7 : 4),    // SubHiBg
                                    static_cast<uint8_t>(mono ? 7 : 3),    // BorderFg
                                    2,
                                    16,
                                    17,
                                    1,
                                    1,
                                    1,
                                    No_Key_Hook};
  Mouse_X_Threshold = 4;
}
