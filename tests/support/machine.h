// The scripted machine for tests: a fresh emulated PC with every unit
// started, and helpers to read the screen back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/scripted.h"

namespace testing_support {

// The start-up of the rooms a test binary links (tests/support/start/):
// the toolkit's, the shell's, or the whole program's.
void Start_Rooms();

// Installs a scripted backend and starts the rooms the binary links.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot(true, true); }
  void TearDown() override;
  // Re-installs a fresh machine (colour or monochrome, with or without mouse).
  void Boot(bool colours, bool mouse);

  platform::ScriptedBackend& machine() { return *machine_; }

  // Screen contents, 1-based columns and rows.
  static std::string Row(int row);  // 80 characters, CP437 bytes
  static std::string Text(int col, int row, int length);
  static uint8_t Ch(int col, int row);
  static uint8_t At(int col, int row);
  // A copy of the whole display memory.
  static std::vector<uint16_t> Snapshot();

  std::unique_ptr<platform::ScriptedBackend> machine_;
};

// A machine that also runs in its own fresh temporary folder (the current
// directory while the test runs).
class FolderTest : public MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;
  std::filesystem::path old_dir_;

  static std::string Read_File(const std::string& name);
  static void Write_File(const std::string& name, const std::string& bytes);
};

}  // namespace testing_support
