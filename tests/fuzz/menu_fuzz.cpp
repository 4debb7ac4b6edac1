// Random menu definitions, settings and keys: the engine either refuses the
// definition (exit code 12) or runs and returns picks in range, never reading
// or writing outside its tables and the display.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/pc.h"
#include "platform/scripted.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  platform::ScriptedBackend machine(true, true);
  platform::Install_Backend(&machine);
  Start_Up();
  for (int i = 0; i < 25 * 80; ++i) platform::Display_Memory[i] = static_cast<uint16_t>(i * 7919);

  uint8_t flags = in.Byte();
  MenuSettings.AllowEsc = flags & 1;
  MenuSettings.EscFromPullDown = (flags >> 1) & 1;
  MenuSettings.RestoreScreen = (flags >> 2) & 1;
  MenuSettings.BorderStyle = in.Byte();
  MenuSettings.Gap = in.Byte() % 8;
  MenuSettings.BarX = in.Byte();
  MenuSettings.BarY = in.Byte();
  MenuSettings.LeftMark = in.Byte();
  uint8_t main = in.Byte(), sub = in.Byte();

  // The definition: strings separated by newlines, ended by a zero byte.
  MenuDefinition def{};
  int index = 0;
  while (in.More() && index < 60) {
    uint8_t b = in.Byte();
    if (b == 0) break;
    if (b == '\n')
      ++index;
    else if (def[index].size() < 40)
      def[index] += static_cast<char>(b);
  }

  // The keys.
  while (in.More()) {
    uint8_t op = in.Byte();
    switch (op % 4) {
      case 0:
        machine.Key(in.Byte(), 0);
        break;
      case 1:
        machine.Extended(in.Byte());
        break;
      case 2: {
        int col = in.Byte() % 80, row = in.Byte() % 25;
        // A held button is never released on the scripted machine; with Esc
        // refused the right button would repeat for ever.
        bool left = op & 4, right = (op & 8) && MenuSettings.AllowEsc;
        machine.Mouse(col, row, left, right);
        break;
      }
      default: {
        uint8_t ch = in.Byte();
        machine.Key(ch, in.Byte());
        break;
      }
    }
  }

  std::vector<uint16_t> entry(platform::Display_Memory, platform::Display_Memory + 25 * 80);
  bool returned = false;
  try {
    Pull_Menu(def, main, sub);
    returned = true;
  } catch (const platform::Halted& h) {
    Check(h.Code == 12);
    Check(!platform::Pending_Output().empty());
  } catch (const platform::ScriptExhausted&) {
  }
  if (returned) {
    Check(main <= 7);
    Check(sub <= 10 || main == 0);
    if (MenuSettings.RestoreScreen)
      Check(std::vector<uint16_t>(platform::Display_Memory, platform::Display_Memory + 25 * 80) ==
            entry);
  }
  platform::Install_Backend(nullptr);
  return 0;
}
