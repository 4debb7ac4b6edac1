/*
 * Checks the author clean-up of puzzle records, first on single records in memory and then on a
 * whole PUZZLES.FIL through Clean_Puzzles. One table of authors before and after drives both, so
 * the record rule and the file run are held to the same results. The file tests also check that
 * other fields, cut-off bytes and the screen come through unchanged, and that trouble with the
 * file is reported.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "puzzles/cleanup.h"
#include "puzzles/puzzle_file.h"
#include "support/machine.h"
#include "support/puzzles.h"
#include "tui/windows.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Author_Of;
using testing_support::Field;
using testing_support::FolderTest;
using testing_support::KeyScreens;
using testing_support::Puzzle;

// Authors in, authors out.
const struct {
  // The rows pin down these rules: an empty author or one to three spaces becomes UNKNOWN AUTHOR,
  // but four spaces stay. Text containing " Unknown Author", with the leading space and in that
  // exact case, is replaced whole by UNKNOW AUTHOR. Otherwise a lower-case ASCII first letter is
  // raised, while a leading space or a byte such as 0x82 is left as it is.
  std::string in, out;
} kAuthors[] = {
    {"", "UNKNOWN AUTHOR"},
    {" ", "UNKNOWN AUTHOR"},
    {"  ", "UNKNOWN AUTHOR"},
    {"   ", "UNKNOWN AUTHOR"},
    {"    ", "    "},
    {" Unknown Author", "UNKNOW AUTHOR"},
    {" Unknown Author ", "UNKNOW AUTHOR"},
    {"x Unknown Author ", "UNKNOW AUTHOR"},
    {"Maybe Unknown Author", "UNKNOW AUTHOR"},
    {"Unknown Author", "Unknown Author"},
    {" Unknow Author", " Unknow Author"},
    {"UNKNOWN AUTHOR", "UNKNOWN AUTHOR"},
    {"UNKNOW AUTHOR", "UNKNOW AUTHOR"},
    {" unknown author", " unknown author"},
    {"john smith", "John smith"},
    {"marla  Quint ", "Marla  Quint "},
    {" dave", " dave"},
    {"\x82milie", "\x82milie"},
    {std::string(35, 'w'), "W" + std::string(34, 'w')},
    {"unknown Author", "Unknown Author"},
};

TEST(CleanPuzzleRecordTest, AuthorRules) {
  for (const auto& c : kAuthors) {
    std::string bytes = Puzzle("PHRASE", "TEXT", c.in);
    PuzzleRecord r;
    std::memcpy(&r, bytes.data(), sizeof r);
    Clean_Puzzle_Record(r);
    EXPECT_EQ(r.PuzzleBy.View(), c.out) << '"' << c.in << '"';
    EXPECT_EQ(r.PuzzleType.View(), "PHRASE");
    EXPECT_EQ(r.PuzzleText.View(), "TEXT");
  }
}

TEST(CleanPuzzleRecordTest, LengthBytesAboveTheCapacityAreCutBack) {
  std::string bytes = Puzzle("A", "B", "C", "D", "E", 'z');
  // Pairs of offset and capacity for the five strings. Each starts one length byte plus its
  // capacity after the one before: 21 + 1 + 50 = 72.
  const int fields[][2] = {{0, 20}, {21, 50}, {72, 35}, {108, 8}, {117, 8}};
  for (auto [at, cap] : fields) bytes[at] = static_cast<char>(255);
  PuzzleRecord r;
  std::memcpy(&r, bytes.data(), sizeof r);
  Clean_Puzzle_Record(r);
  EXPECT_EQ(r.PuzzleType.Length, 20);
  EXPECT_EQ(r.PuzzleText.Length, 50);
  EXPECT_EQ(r.PuzzleDate.Length, 8);
  EXPECT_EQ(r.PuzzleTime.Length, 8);
  // With the length cut from 255 to 35, the author takes in the filler behind the C, and the
  // capital shows that the author rules run on the shortened text.
  EXPECT_EQ(r.PuzzleBy.View(), "Czzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
}

class CleanupTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    KeyScreens::Start();
  }
  // Keys must be queued before this is called. The run has to use up each of them, close its
  // windows and put the screen back.
  void Clean() {
    auto before = Snapshot();
    Clean_Puzzles();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Window_Count(), 0);
    EXPECT_EQ(machine().Remaining(), 0u);
  }
};

TEST_F(CleanupTest, EveryAuthorIsTidiedAndNothingElseMoves) {
  std::string file;
  for (std::size_t i = 0; i < std::size(kAuthors); ++i)
    file += Puzzle("TYPE " + std::to_string(i), "  DOUBLE  SPACES ", kAuthors[i].in, "1-2-3", "x");
  Write_File("PUZZLES.FIL", file);
  Clean();
  std::string after = Read_File("PUZZLES.FIL");
  ASSERT_EQ(after.size(), file.size());
  for (std::size_t i = 0; i < std::size(kAuthors); ++i) {
    EXPECT_EQ(Author_Of(after, i), kAuthors[i].out) << i;
    EXPECT_EQ(Field(after, i, 0, 20), "TYPE " + std::to_string(i));
    EXPECT_EQ(Field(after, i, 21, 50), "  DOUBLE  SPACES ");
    // The date and time are two 9-byte strings at 108 to 125 of the 126-byte record, compared raw
    // so that length bytes and filler count too.
    EXPECT_EQ(after.substr(i * 126 + 108, 18), file.substr(i * 126 + 108, 18));
  }
  EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
  EXPECT_GT(machine().Presents, 0);
  // A second run changes nothing.
  Clean();
  EXPECT_EQ(Read_File("PUZZLES.FIL"), after);
}

TEST_F(CleanupTest, TheWindowSaysHowToUndoIt) {
  Write_File("PUZZLES.FIL", Puzzle("TYPE", "TEXT", "  two  spaces "));
  // Recording starts before the run, because the window is already gone when Clean returns.
  auto& presents = testing_support::Record_Presents(machine_);
  Clean();
  EXPECT_TRUE(presents.Presented("Clean Up the Puzzle, Looking for Extra Spaces"));
  EXPECT_TRUE(presents.Presented("To undo it: krovnest undo puzzles"));
}

TEST_F(CleanupTest, AnEmptyFileStaysEmpty) {
  Write_File("PUZZLES.FIL", "");
  Clean();
  EXPECT_EQ(Read_File("PUZZLES.FIL"), "");
}

TEST_F(CleanupTest, AMissingFileIsReportedAndNothingIsMade) {
  machine().Key(13);
  Clean();
  EXPECT_TRUE(KeyScreens::Seen(" Puzzle File not Found !"));
  EXPECT_TRUE(KeyScreens::Seen(" Clean Puzzles "));
  EXPECT_FALSE(fs::exists("PUZZLES.FIL"));
  EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
}

TEST_F(CleanupTest, AFileThatCannotBeOpenedIsReportedWithItsReason) {
  // A folder under the file's name makes the open fail with a reason, unlike a missing file.
  fs::create_directory("PUZZLES.FIL");
  machine().Key(13);
  Clean();
  EXPECT_TRUE(KeyScreens::Seen("PUZZLES.FIL: Is a directory"));
  EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
}

TEST_F(CleanupTest, APuzzleCutShortKeepsItsBytesAtTheEnd) {
  // The tail is 6 bytes, the length byte and "short". The whole record before it is still cleaned,
  // bob to Bob, and the tail stays behind it.
  std::string file = Puzzle("PHRASE", "A", "bob") + "\x05short";
  Write_File("PUZZLES.FIL", file);
  machine().Key(13);
  Clean();
  EXPECT_TRUE(KeyScreens::Seen("PUZZLES.FIL ends in a puzzle cut short (6 bytes)."));
  EXPECT_EQ(Read_File("PUZZLES.FIL"), Puzzle("PHRASE", "A", "Bob") + "\x05short");
}

}  // namespace
