// A data file that may be read but not written (mode 0444, a read-only
// mount): the file layer is told to refuse the open for writing, as the OS
// would (root is never refused by a mode). Browsing and both listings work;
// every change says in a window that the file is read-only and changes
// nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "../../tools/sample_data.h"
#include "platform/dosfile.h"
#include "players/editor.h"
#include "players/listing.h"
#include "puzzles/cleanup.h"
#include "puzzles/editor.h"
#include "puzzles/listing.h"
#include "puzzles/sort.h"
#include "support/expected.h"
#include "support/machine.h"
#include "support/puzzles.h"
#include "tui/keys.h"
#include "tui/windows.h"

namespace {

namespace dos = platform::dos;
namespace ts = testing_support;

class ReadOnlyFileTest : public ts::FolderTest {
 protected:
  void TearDown() override {
    dos::Clear_Faults();
    FolderTest::TearDown();
  }
};

TEST_F(ReadOnlyFileTest, BrowsingAndListingWorkEveryChangeIsRefusedInAWindow) {
  const std::string puzzles = sample::Puzzle_Bytes(5, 61);
  const std::string users = sample::User_Bytes(5, 62);
  struct Case {
    const char* What;
    const char* Keys;  // before Esc; each refusal's window takes a 'k'
    std::function<void()> Run;
    bool Refused;
  } cases[] = {
      {"puzzle editor: page, edit, add, delete", "nnekakdkp", Puzzle_Editor, true},
      {"user editor: page, edit, add, delete", "nekakdkp", User_Editor, true},
      {"clean-up", "k", Clean_Puzzles, true},
      {"sort", "k", [] { Sort_Puzzle_File(SortKey::Author); }, true},
      {"puzzle listing", "", Print_Puzzles, false},
      {"user listing", "", Print_Users, false},
  };
  for (int err : {EACCES, EROFS}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.What) + (err == EROFS ? " on a read-only mount" : ""));
      Write_File("PUZZLES.FIL", puzzles);
      Write_File("ZILVAR.USR", users);
      std::filesystem::remove("PUZZLES.TXT");
      std::filesystem::remove("ZILVUSER.TXT");
      Boot(true, false);
      ts::KeyScreens::Start();
      machine().Type(c.Keys);
      machine().Key(key::kEsc);
      dos::Inject_Fault(dos::Call::Open, 1, err);
      try {
        c.Run();
      } catch (const platform::ScriptExhausted&) {
      }
      dos::Clear_Faults();
      EXPECT_EQ(Window_Count(), 0);
      EXPECT_EQ(ts::KeyScreens::Seen("The file is read-only"), c.Refused);
      EXPECT_FALSE(ts::KeyScreens::Seen("Not Found"));
      EXPECT_TRUE(Read_File("PUZZLES.FIL") == puzzles);
      EXPECT_TRUE(Read_File("ZILVAR.USR") == users);
      if (!c.Refused) {
        if (std::string(c.What) == "puzzle listing")
          EXPECT_TRUE(Read_File("PUZZLES.TXT") == ts::Puzzle_Listing(puzzles));
        else
          EXPECT_TRUE(Read_File("ZILVUSER.TXT") == ts::User_Listing(users));
      }
    }
  }
}

}  // namespace
