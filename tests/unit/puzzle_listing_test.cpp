/*
 * Checks the text listing that Print_Puzzles makes from PUZZLES.FIL into PUZZLES.TXT. A test
 * writes puzzle records, queues the keys the operator would press, runs the listing through Print
 * and compares the text byte for byte. The remaining tests cover the question asked before an
 * existing listing is overwritten, and puzzle files that are empty, missing, impossible to open or
 * cut short.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/dosfile.h"
#include "puzzles/listing.h"
#include "support/expected.h"
#include "support/listing_question.h"
#include "support/machine.h"
#include "support/puzzles.h"
#include "tui/keys.h"
#include "tui/windows.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FolderTest;
using testing_support::KeyScreens;
using testing_support::Puzzle;

class ListingTest : public testing_support::ListingFolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    KeyScreens::Start();
  }
  // Runs the listing and checks that the screen came back as it was.
  void Print() {
    // Keys have to be queued before the call; one left over means that an expected question or
    // message did not come up.
    auto before = Snapshot();
    Print_Puzzles();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Window_Count(), 0);
    EXPECT_EQ(machine().Remaining(), 0u) << "keys left unread";
  }
};

TEST_F(ListingTest, FourLinesAPuzzleExactlyAsTheRecordsGiveThem) {
  std::string damaged = Puzzle("PHRASE", "LONG TYPE", "Ann");
  damaged[0] = static_cast<char>(200);  // a length byte beyond the type's 20
  // Fills the type to its full 20 characters, so the expected block shows that a length byte of
  // 200 is read as 20 and does not run on into the text field.
  std::memset(&damaged[1], 'Q', 20);
  struct Case {
    // A block is three lines and a blank one, each ended by CR LF. The type is padded to 21
    // columns: PHRASE takes 15 spaces, PLACE 16 and a full 20-character type 1. An empty author
    // prints as "Unknow Author " with a space at the end, while a stored UNKNOWN AUTHOR prints as
    // it is. Empty dates and times get no padding.
    std::string record, block;
  } cases[] = {
      {Puzzle("PHRASE", "THE GOLDEN LANTERN", "Marla Quint", "10-24-94", "13:15:00"),
       " Puzzle Name :  THE GOLDEN LANTERN\r\n"
       " Puzzle Type :  PHRASE" +
           std::string(15, ' ') +
           "  ->   Puzzle BY :  Marla Quint\r\n"
           " Puzzle Date :  10-24-94   Puzzle Time :  13:15:00\r\n\r\n"},
      {Puzzle("PLACE", "OLD TOWN", "", "01-02-95", "00:00:01"),
       " Puzzle Name :  OLD TOWN\r\n"
       " Puzzle Type :  PLACE" +
           std::string(16, ' ') +
           "  ->   Puzzle BY :  Unknow Author \r\n"
           " Puzzle Date :  01-02-95   Puzzle Time :  00:00:01\r\n\r\n"},
      {Puzzle("THING", "KETTLE", "UNKNOWN AUTHOR", "", ""),
       " Puzzle Name :  KETTLE\r\n"
       " Puzzle Type :  THING" +
           std::string(16, ' ') +
           "  ->   Puzzle BY :  UNKNOWN AUTHOR\r\n"
           " Puzzle Date :     Puzzle Time :  \r\n\r\n"},
      {Puzzle(std::string(20, 'T'), std::string(50, 'X'), std::string(35, 'B'), "12-31-99",
              "23:59:59"),
       " Puzzle Name :  " + std::string(50, 'X') + "\r\n Puzzle Type :  " + std::string(20, 'T') +
           "   ->   Puzzle BY :  " + std::string(35, 'B') +
           "\r\n Puzzle Date :  12-31-99   Puzzle Time :  23:59:59\r\n\r\n"},
      {Puzzle("", "", "", "", ""),
       " Puzzle Name :  \r\n Puzzle Type :  " + std::string(21, ' ') +
           "  ->   Puzzle BY :  Unknow Author \r\n Puzzle Date :     Puzzle Time :  \r\n\r\n"},
      {damaged, " Puzzle Name :  LONG TYPE\r\n Puzzle Type :  " + std::string(20, 'Q') +
                    "   ->   Puzzle BY :  Ann\r\n Puzzle Date :  10-24-94   Puzzle Time :  "
                    "13:15:00\r\n\r\n"},
  };
  std::string file, listing;
  for (const auto& c : cases) {
    file += c.record;
    // The blocks are simply joined, so the listing may have no heading, footer or separator of its
    // own.
    listing += c.block;
  }
  Write_File("PUZZLES.FIL", file);
  auto& presents = testing_support::Record_Presents(machine_);
  Print();
  EXPECT_TRUE(presents.Presented(" Writing PUZZLES.FIL to the ASCII file : PUZZLES.TXT "));
  EXPECT_TRUE(presents.Presented(" Puzzle Print/Dump "));
  EXPECT_EQ(Read_File("PUZZLES.TXT"), listing);
  EXPECT_EQ(Read_File("PUZZLES.FIL"), file);
  EXPECT_EQ(Beeps(), 0);  // no question when there was no listing yet
  // No temporary file may be left beside the finished listing.
  EXPECT_TRUE(testing_support::Listing_Temps(".", "PUZZLES.TXT").empty());
}

TEST_F(ListingTest, TheAuthorAlwaysStartsAtCharacter38OfLine2) {
  for (int len : {0, 1, 6, 19, 20}) {
    Write_File("PUZZLES.FIL", Puzzle(std::string(len, 'p'), "x", "Bo"));
    // Without this, the second pass would find a listing and ask whether to overwrite it, and no
    // key is queued to answer.
    fs::remove("PUZZLES.TXT");
    Print();
    std::string text = Read_File("PUZZLES.TXT");
    std::string line2 = text.substr(text.find("\r\n") + 2);
    line2 = line2.substr(0, line2.find("\r\n"));
    // The label before the type is 16 characters and the padded type 21, so the separator starts
    // at index 37 whatever the type's length, from 0 to 20.
    EXPECT_EQ(line2.find("  ->   Puzzle BY :  "), 37u) << len;
  }
}

TEST_F(ListingTest, AnEmptyPuzzleFileGivesAnEmptyListing) {
  Write_File("PUZZLES.FIL", "");
  Print();
  // No puzzles still means a listing is made, with zero bytes.
  ASSERT_TRUE(fs::exists("PUZZLES.TXT"));
  EXPECT_EQ(fs::file_size("PUZZLES.TXT"), 0u);
}

TEST_F(ListingTest, AskingBeforeOverwritingAnExistingListing) {
  Write_File("PUZZLES.FIL", Puzzle("PHRASE", "A", "B"));
  // The helper is handed Print rather than Print_Puzzles, so the screen, window and key checks
  // apply to each run it makes.
  Expect_Overwrite_Question("puzzles.txt", "PUZZLES.TXT",
                            "Puzzles.Txt already Exist do you want to over write it ?",
                            [this] { Print(); });
}

TEST_F(ListingTest, TwoListingsInARowAreIdentical) {
  Write_File("PUZZLES.FIL", Puzzle("PHRASE", "A", "B") + Puzzle("PLACE", "C", ""));
  Print();
  std::string first = Read_File("PUZZLES.TXT");
  // Answers the overwrite question, which comes up because the first run left a listing. That
  // question accounts for the one beep; the first run makes none.
  machine().Type("Y");
  Print();
  EXPECT_EQ(Read_File("PUZZLES.TXT"), first);
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(ListingTest, AMissingPuzzleFileIsReportedAndNothingIsWritten) {
  Write_File("PUZZLES.TXT", "keep me");
  machine().Key(' ');
  Print();
  EXPECT_EQ(Read_File("PUZZLES.TXT"), "keep me");
  // One beep and one key, although a listing exists: the missing puzzle file is reported without
  // the overwrite question being asked.
  EXPECT_EQ(Beeps(), 1);
  ASSERT_FALSE(KeyScreens::Log().empty());
  const auto& screen = KeyScreens::Log().back();
  // The message is 24 characters wide and centred on column 39, so it covers columns 27 to 50. The
  // row above it is where a reason would stand.
  EXPECT_EQ(screen[18].substr(39 - 12, 24), " Puzzle File not Found !");
  EXPECT_NE(screen[19].find(" Hit Any Key "), std::string::npos);
  EXPECT_NE(screen[16].find(" Puzzle Print/Dump "), std::string::npos);
  EXPECT_EQ(screen[17].find("PUZZLES.FIL:"), std::string::npos);  // no reason: there is no file
}

TEST_F(ListingTest, APuzzleFileThatCannotBeOpenedIsReportedWithTheReason) {
  // The mixed-case name is found all the same, while the message gives the name in capitals.
  fs::create_directory("Puzzles.fil");
  machine().Key(13);
  Print();
  EXPECT_TRUE(KeyScreens::Seen("PUZZLES.FIL: Is a directory"));
  EXPECT_TRUE(KeyScreens::Seen(" Puzzle File not Found !"));
  EXPECT_FALSE(fs::exists("PUZZLES.TXT"));
}

TEST_F(ListingTest, APuzzleCutShortIsLeftOutAndTheOperatorIsToldOnce) {
  const std::string a = Puzzle("PHRASE", "A", "B"), b = Puzzle("PLACE", "C", "D");
  Write_File("PUZZLES.FIL", a + b + "partial");
  machine().Key(13);
  Print();
  EXPECT_TRUE(KeyScreens::Seen("PUZZLES.FIL ends in a puzzle cut short (7 bytes)."));
  EXPECT_EQ(Beeps(), 1);
  std::string text = Read_File("PUZZLES.TXT");
  // Two whole puzzles at four lines each give 8 line ends; the 7 bytes of "partial" add nothing to
  // the listing and stay in the puzzle file.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
  EXPECT_EQ(Read_File("PUZZLES.FIL"), a + b + "partial");
}

}  // namespace
