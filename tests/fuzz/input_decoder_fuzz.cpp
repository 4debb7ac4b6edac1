// Any bytes, in any split, must decode to the same sane events, and nothing
// may be left waiting once the escape delay ran out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/input_decoder.h"

namespace {

using platform::InputDecoder;
using platform::InputEvent;

void Add_Strings(InputDecoder& d) {
  // Key strings as a terminfo entry adds them.
  d.Add_Key_String("\x1b[23~", {0, 84});
  d.Add_Key_String("\x1bOP", {0, 59});
  d.Add_Key_String("\x1b?x", {0, 83});
  d.Add_Key_String(
      "\x1b"
      "A",
      {0, 72});
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void Check_Events(const std::vector<InputEvent>& events) {
  for (const InputEvent& e : events) {
    switch (e.Type) {
      case InputEvent::Kind::kKey:
        Check(e.Key.Char != 0 || e.Key.Scan != 0 || e.Key.Text);
        Check(!e.Key.Text || e.Key.Scan == 0);
        break;
      case InputEvent::Kind::kPaste:
        Check(e.Key.Text);
        break;
      case InputEvent::Kind::kPasteEnd:
      case InputEvent::Kind::kSuspend:
        break;
      case InputEvent::Kind::kMouse:
        Check(e.Col >= 0 && e.Row >= 0);
        break;
      case InputEvent::Kind::kBreak:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk sizes of the split run.
  const unsigned step = data[0] % 7 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  InputDecoder whole;
  Add_Strings(whole);
  std::vector<InputEvent> a = whole.Feed(bytes);
  for (const auto& e : whole.Timeout()) a.push_back(e);
  Check(!whole.Pending() && !whole.In_Paste());
  Check_Events(a);

  InputDecoder split;
  Add_Strings(split);
  std::vector<InputEvent> b;
  for (size_t pos = 0, n = step; pos < bytes.size(); pos += n, n = n % 5 + step) {
    for (const auto& e : split.Feed(bytes.substr(pos, n))) b.push_back(e);
  }
  for (const auto& e : split.Timeout()) b.push_back(e);
  Check(a == b);

  // The escape delay running out after every byte must be harmless too.
  InputDecoder hasty;
  for (char c : bytes) {
    Check_Events(hasty.Feed(std::string_view(&c, 1)));
    Check_Events(hasty.Timeout());
    Check(!hasty.Pending());
  }
  return 0;
}
