// Helpers for tests of the puzzle file: records as bytes, and the screens
// that were up whenever the program waited for a key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scripted.h"
#include "support/machine.h"
#include "tui/screen.h"

namespace testing_support {

// One 126-byte record; bytes after each text are zeros unless fill says.
inline std::string Puzzle(std::string_view type, std::string_view text, std::string_view by,
                          std::string_view date = "10-24-94", std::string_view time = "13:15:00",
                          char fill = '\0') {
  std::string r(126, fill);
  auto put = [&](std::size_t at, std::size_t cap, std::string_view s) {
    r[at] = static_cast<char>(s.size());
    for (std::size_t i = 0; i < s.size() && i < cap; ++i) r[at + 1 + i] = s[i];
  };
  put(0, 20, type);
  put(21, 50, text);
  put(72, 35, by);
  put(108, 8, date);
  put(117, 8, time);
  return r;
}

// The text of a field of record n in file bytes (length byte taken as is,
// capped at the capacity).
inline std::string Field(const std::string& bytes, std::size_t n, std::size_t at, std::size_t cap) {
  const char* r = bytes.data() + n * 126;
  std::size_t len = static_cast<uint8_t>(r[at]);
  if (len > cap) len = cap;
  return std::string(r + at + 1, len);
}
inline std::string Author_Of(const std::string& bytes, std::size_t n) {
  return Field(bytes, n, 72, 35);
}

// Rows 1-25 as they stood each time the program asked for a key.
struct KeyScreens {
  static std::vector<std::vector<std::string>>& Log() {
    static std::vector<std::vector<std::string>> log;
    return log;
  }
  static void Hook();
  static void Start() {
    Log().clear();
    Set_Idle_Hook(&Hook);
  }
  // True when some waiting screen held text anywhere.
  static bool Seen(std::string_view text) {
    for (const auto& screen : Log())
      for (const auto& row : screen)
        if (row.find(text) != std::string::npos) return true;
    return false;
  }
};

inline std::vector<std::string> Screen_Rows() {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(Text_At(1, row, 80));
  return rows;
}

inline void KeyScreens::Hook() {
  Log().push_back(Screen_Rows());
}

// A scripted machine that also keeps the screen as it was each time the
// program presented it before long file work.
class PresentingBackend : public platform::ScriptedBackend {
 public:
  using ScriptedBackend::ScriptedBackend;
  void Present() override {
    ScriptedBackend::Present();
    Screens.push_back(Screen_Rows());
  }
  bool Presented(std::string_view text) const {
    for (const auto& screen : Screens)
      for (const auto& row : screen)
        if (row.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::vector<std::string>> Screens;
};

// Puts a freshly started PresentingBackend in the test's machine slot.
inline PresentingBackend& Record_Presents(std::unique_ptr<platform::ScriptedBackend>& slot) {
  auto backend = std::make_unique<PresentingBackend>(true, true);
  PresentingBackend& b = *backend;
  platform::Install_Backend(backend.get());
  Start_Rooms();
  slot = std::move(backend);
  return b;
}

}  // namespace testing_support
