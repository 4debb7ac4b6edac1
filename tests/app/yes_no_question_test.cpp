// The yes/no questions (an existing listing, a delete, saving an edit) answer
// to Y, Enter and N only: the mouse, which elsewhere stands in for Enter and
// Esc, does nothing there, so a stray click never overwrites or deletes.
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

class YesNoQuestionTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    KeyScreens::Start();
  }
};

TEST_F(YesNoQuestionTest, MouseButtonsAndMovesDoNotAnswer) {
  struct Case {
    const char* data;
    std::string records;
    const char* listing;
    void (*print)();
  } cases[] = {
      {"PUZZLES.FIL", testing_support::Puzzle("PHRASE", "A", "B"), "PUZZLES.TXT", Print_Puzzles},
      {"ZILVAR.USR", testing_support::User("Anne", 1), "ZILVUSER.TXT", Print_Users},
  };
  for (const Case& c : cases) {
    for (char answer : {'N', 'Y'}) {
      SCOPED_TRACE(std::string(c.listing) + " " + answer);
      Write_File(c.data, c.records);
      Write_File(c.listing, "the old listing");
      KeyScreens::Start();
      machine().Mouse(39, 12, true);  // left: Enter elsewhere
      machine().Mouse(39, 12, false);
      machine().Mouse(39, 12, false, true);  // right: Esc elsewhere
      machine().Mouse(39, 12, false);
      machine().Mouse(60, 3);  // moves
      machine().Mouse(10, 20);
      machine().Key(static_cast<uint8_t>(answer));
      c.print();
      EXPECT_EQ(machine().Remaining(), 0u);
      // The question stood through every mouse report.
      EXPECT_GE(KeyScreens::Log().size(), 7u);
      for (const auto& screen : KeyScreens::Log())
        EXPECT_NE(screen[17].find("over write"), std::string::npos);
      EXPECT_EQ(Read_File(c.listing) == "the old listing", answer == 'N');
    }
  }
}

}  // namespace
