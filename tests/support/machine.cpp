/*
 * Sets up and takes down the scripted machine for each test, reads its screen back, and for file
 * tests adds a temporary current directory. Boot can be called again within a test to replace the
 * machine.
 */
#include "support/machine.h"

#include <fstream>
#include <random>
#include <sstream>

#include "platform/pc.h"
#include "tui/screen.h"

namespace testing_support {

void MachineTest::Boot(bool colours, bool mouse) {
  machine_ = std::make_unique<platform::ScriptedBackend>(colours, mouse);
  platform::Install_Backend(machine_.get());
  Start_Rooms();
}

void MachineTest::TearDown() {
  // Uninstalls the raw pointer while machine_ still owns the backend, so the platform is not left
  // pointing at a destroyed object.
  platform::Install_Backend(nullptr);
}

std::string MachineTest::Row(int row) {
  return Text_At(1, row, 80);
}
std::string MachineTest::Text(int col, int row, int length) {
  return Text_At(col, row, length);
}
uint8_t MachineTest::Ch(int col, int row) {
  return Char_At(col, row);
}
uint8_t MachineTest::At(int col, int row) {
  return Attr_At(col, row);
}
std::vector<uint16_t> MachineTest::Snapshot() {
  return std::vector<uint16_t>(std::begin(platform::Display_Memory),
                               std::end(platform::Display_Memory));
}

void FolderTest::SetUp() {
  std::random_device rd;
  old_dir_ = std::filesystem::current_path();
  dir_ = std::filesystem::temp_directory_path() /
         ("krovnest-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
  std::filesystem::current_path(dir_);
  // Comes last, so the rooms start with the new folder already current.
  MachineTest::SetUp();
}

void FolderTest::TearDown() {
  MachineTest::TearDown();
  std::filesystem::current_path(old_dir_);
  std::error_code ec;
  // Gives the owner full access again in case a test took it away, which could stop the removal.
  // Errors go to ec rather than being thrown.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
}

// A file that is missing and one that is empty both give an empty string.
std::string FolderTest::Read_File(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void FolderTest::Write_File(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace testing_support
