// The fixture both record editors' tests run on: a recognisable screen
// under the editor, the keys the tests type, the screens the editor waited
// on and the screen it left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "support/machine.h"
#include "support/puzzles.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace testing_support {

class EditorTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    // A recognisable screen under the editor.
    for (int row = 1; row <= 25; ++row)
      Write_At(1, row, 7, 1, std::string(80, static_cast<char>('a' + row % 26)));
    Goto_XY(3, 4);
    under_ = Snapshot();
    KeyScreens::Start();
  }
  void TearDown() override {
    platform::dos::Clear_Faults();
    FolderTest::TearDown();
  }

  void Key(uint8_t scan) { machine().Extended(scan); }
  void Enter() { machine().Key(key::kEnter); }
  void Esc() { machine().Key(key::kEsc); }
  void F10() { machine().Extended(scan::kF10); }

  // The editor's screen as it stood at the last key it read.
  static const std::vector<std::string>& Last() { return KeyScreens::Log().back(); }

  // Rows 1-24 from before the editor. The status row is the forms' and the
  // editor's to write; the menu loop redraws it.
  std::vector<uint16_t> Under() const { return {under_.begin(), under_.begin() + 24 * 80}; }
  static std::vector<uint16_t> Now() {
    auto s = Snapshot();
    return {s.begin(), s.begin() + 24 * 80};
  }
  // The beeps of a box that waits for any key.
  int Beeps() const {
    int n = 0;
    for (auto [hz, ms] : machine_->Tones) n += (hz == 600 && ms == 350);
    return n;
  }

  std::vector<uint16_t> under_;
};

}  // namespace testing_support
