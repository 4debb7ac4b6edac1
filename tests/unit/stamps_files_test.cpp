/*
 * Checks the clock stamps against a set time and the file queries against real entries in a test
 * folder. The stamps read the machine's clock, so Set_Now has to come before each pair of calls.
 * The file queries match names without regard to case, and size uses -1 for no such file, which
 * keeps it apart from an empty one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/files.h"
#include "common/stamps.h"
#include "support/machine.h"

namespace {

using testing_support::FolderTest;
using testing_support::MachineTest;

class StampsTest : public MachineTest {};

TEST_F(StampsTest, TimeAndDateStampsHaveTwoDigitsEach) {
  struct Case {
    platform::DateTime now;
    const char* time;
    const char* date;
  } cases[] = {{{1994, 3, 1, 2, 9, 5, 3, 99}, "09:05:03", "03-01-94"},
               {{2000, 12, 31, 0, 0, 0, 0, 0}, "00:00:00", "12-31-00"},
               {{2005, 7, 4, 1, 23, 59, 59, 0}, "23:59:59", "07-04-05"},
               {{1980, 10, 24, 1, 12, 30, 45, 0}, "12:30:45", "10-24-80"}};
  for (const auto& c : cases) {
    // Years keep their last two digits, so 2000 gives 00, and the 99 in the last field of the
    // first case does not round the seconds up.
    machine().Set_Now(c.now);
    EXPECT_EQ(Time_Stamp(), c.time);
    EXPECT_EQ(Date_Stamp(), c.date);
  }
}

TEST_F(StampsTest, CapitalizeFirstTouchesOnlyALowerCaseFirstLetter) {
  struct Case {
    std::string in, out;
  } cases[] = {{"john smith", "John smith"},
               {" john", " john"},
               {"", ""},
               {"UNKNOWN AUTHOR", "UNKNOWN AUTHOR"},
               {"1st place", "1st place"},
               {"\x82t\xE9", "\x82t\xE9"},
               {"z", "Z"},
               {"{brace", "{brace"},
               {"`tick", "`tick"}};
  // The backquote and the brace are the characters just before a and just after z, so they catch a
  // range test that is off by one. Bytes above 127 stay as they are.
  for (const auto& c : cases) EXPECT_EQ(Capitalize_First(c.in), c.out) << c.in;
  // A result holds at most 255 characters; the rest of the 300 is cut.
  EXPECT_EQ(Capitalize_First(std::string(300, 'a')).size(), 255u);
}

class FilesTest : public FolderTest {};

TEST_F(FilesTest, FileExistsFindsAnyEntryIgnoringCase) {
  EXPECT_FALSE(File_Exists(""));
  EXPECT_FALSE(File_Exists("PUZZLES.TXT"));
  Write_File("puzzles.txt", "x");
  EXPECT_TRUE(File_Exists("PUZZLES.TXT"));
  EXPECT_TRUE(File_Exists("Puzzles.Txt"));
  std::filesystem::create_directory("SUBDIR");
  EXPECT_TRUE(File_Exists("subdir"));
  // The target does not exist, so a check that followed the link would miss the entry.
  std::filesystem::create_symlink("nowhere", "DANGLING");
  EXPECT_TRUE(File_Exists("DANGLING"));
}

TEST_F(FilesTest, FileSizeBytes) {
  EXPECT_EQ(File_Size_Bytes("ZILVAR.USR"), -1);
  Write_File("ZILVAR.USR", "");
  EXPECT_EQ(File_Size_Bytes("ZILVAR.USR"), 0);
  Write_File("Zilvar.Usr2", std::string(400, 'u'));
  EXPECT_EQ(File_Size_Bytes("ZILVAR.USR2"), 400);
  std::filesystem::create_directory("ADIR");
  EXPECT_EQ(File_Size_Bytes("ADIR"), -1);  // not a file
  // A file that may only be read still has its length.
  Write_File("RO.USR", "abc");
  ::chmod("RO.USR", 0444);
  EXPECT_EQ(File_Size_Bytes("RO.USR"), 3);
}

}  // namespace
