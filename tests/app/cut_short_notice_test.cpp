// The notice for a data file that ends in a record cut short: its lines
// centred inside the window's border, and the count in plain English.
#include <gtest/gtest.h>

#include <string>

#include "players/listing.h"
#include "puzzles/listing.h"
#include "support/machine.h"
#include "support/players.h"
#include "support/puzzles.h"

namespace {

using testing_support::FolderTest;
using testing_support::KeyScreens;

class CutShortNoticeTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    KeyScreens::Start();
  }
};

// Columns (1-based) of a row's first and last character that is not a blank,
// between the window's borders at columns 8 and 73.
std::pair<int, int> Inside(const std::string& row) {
  const std::string inner = row.substr(8, 64);  // columns 9-72
  const auto first = inner.find_first_not_of(' ');
  const auto last = inner.find_last_not_of(' ');
  if (first == std::string::npos) return {0, 0};
  return {static_cast<int>(first) + 9, static_cast<int>(last) + 9};
}

TEST_F(CutShortNoticeTest, BothLinesCentredAndOneByteIsOneByte) {
  struct Case {
    const char* file;
    std::string whole;  // one whole record
    void (*print)();
    std::string tail;
    std::string line1, line2;
  } cases[] = {
      {"PUZZLES.FIL", testing_support::Puzzle("PHRASE", "A", "B"), Print_Puzzles, "x",
       "PUZZLES.FIL ends in a puzzle cut short (1 byte).",
       "Only whole puzzles are used; those bytes are kept as they are."},
      {"PUZZLES.FIL", testing_support::Puzzle("PHRASE", "A", "B"), Print_Puzzles, "xy",
       "PUZZLES.FIL ends in a puzzle cut short (2 bytes).",
       "Only whole puzzles are used; those bytes are kept as they are."},
      {"ZILVAR.USR", testing_support::User("Anne", 1), Print_Users, "x",
       "ZILVAR.USR ends in a player cut short (1 byte).",
       "Only whole players are used; those bytes are kept as they are."},
      {"ZILVAR.USR", testing_support::User("Anne", 1), Print_Users, std::string(199, 'x'),
       "ZILVAR.USR ends in a player cut short (199 bytes).",
       "Only whole players are used; those bytes are kept as they are."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    std::filesystem::remove("PUZZLES.TXT");
    std::filesystem::remove("ZILVUSER.TXT");
    Write_File(c.file, c.whole + c.tail);
    KeyScreens::Log().clear();
    machine().Key(13);
    c.print();
    ASSERT_FALSE(KeyScreens::Log().empty());
    const auto& screen = KeyScreens::Log().front();
    int row = 17;
    for (const std::string& line : {c.line1, c.line2}) {
      auto [first, last] = Inside(screen[static_cast<std::size_t>(row - 1)]);
      EXPECT_EQ(screen[static_cast<std::size_t>(row - 1)].substr(first - 1, line.size()), line);
      EXPECT_EQ(last - first + 1, static_cast<int>(line.size())) << "row " << row;
      // As many blanks on either side, or one more on the right.
      const int left = first - 9, right = 72 - last;
      EXPECT_GE(left, 1) << "row " << row;
      EXPECT_TRUE(right == left || right == left + 1)
          << "row " << row << ": " << left << " " << right;
      ++row;
    }
    EXPECT_EQ(machine().Remaining(), 0u);
  }
}

}  // namespace
