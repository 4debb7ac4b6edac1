// A game node writes to the data file while the editor rebuilds it: the
// rebuild must not write its copy over the node's record. A record
// written in place refuses the rebuild; one appended goes along after the
// new content.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "../../tools/sample_data.h"
#include "platform/dosfile.h"
#include "players/player_file.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort.h"
#include "support/expected.h"
#include "support/machine.h"
#include "support/players.h"
#include "support/puzzles.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

// What another program does through a descriptor of its own.
void Write_Through_Another_Handle(const char* name, off_t at, const std::string& bytes) {
  int fd = ::open(name, O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

class ConcurrentWriteTest : public ts::FolderTest {};

TEST_F(ConcurrentWriteTest, ARebuildNeverReplacesAFileAnotherProgramWroteMeanwhile) {
  const std::string puzzles = sample::Puzzle_Bytes(30, 5) + "cut";
  const std::string users = sample::User_Bytes(30, 6);
  const std::string new_puzzle = ts::Puzzle("PHRASE", "WRITTEN BY A GAME NODE", "Node 2");
  const std::string new_player = ts::User("Node Player", 4242);
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    off_t at;  // where the other program writes
    std::string written;
    bool appended;
  } cases[] = {
      {"a puzzle changed in place", "PUZZLES.FIL", puzzles, 126 * 20, new_puzzle, false},
      {"a puzzle appended", "PUZZLES.FIL", puzzles, static_cast<off_t>(puzzles.size()), new_puzzle,
       true},
      {"a player's score written in place", "ZILVAR.USR", users, 200 * 7 + 36,
       std::string("\x10\x27\x00\x00", 4), false},
      {"a player appended", "ZILVAR.USR", users, static_cast<off_t>(users.size()), new_player,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write_File(c.file, c.bytes);
    std::string expected = c.bytes;
    const std::size_t size = std::string(c.file) == "PUZZLES.FIL" ? 126 : 200;
    if (c.appended) {
      // Record 3 deleted, the rest and the node's record after it.
      expected.erase(3 * size, size);
      expected += c.written;
    } else {
      expected.replace(static_cast<std::size_t>(c.at), c.written.size(), c.written);
    }

    bool wrote = false;
    FileError e;
    auto other_program = [&] {
      if (wrote) return;
      wrote = true;
      Write_Through_Another_Handle(c.file, c.at, c.written);
    };
    if (std::string(c.file) == "PUZZLES.FIL") {
      PuzzleFile file(kPuzzleFileNames);
      ASSERT_FALSE(file.Open());
      e = file.Rewrite_Via_Temp([&](PuzzleRecord&) { other_program(); }, 3);
      // Still open on the file that is there, with the node's record.
      EXPECT_EQ(file.Record_Count(), static_cast<int64_t>(expected.size() / 126));
    } else {
      UserFile file(kUserFileNames);
      ASSERT_FALSE(file.Open());
      e = file.Rewrite_Via_Temp([&](UserRecord&) { other_program(); }, 3);
      EXPECT_EQ(file.Record_Count(), static_cast<int64_t>(expected.size() / 200));
    }
    EXPECT_TRUE(wrote);
    if (c.appended) {
      EXPECT_FALSE(e) << e.Reason_Text();
    } else {
      EXPECT_EQ(e.Code, EAGAIN);
      EXPECT_EQ(e.Reason_Text(), "Another program changed the file meanwhile");
      EXPECT_EQ(e.Outcome, std::string(c.file) + " was not rebuilt; try again.");
    }
    EXPECT_TRUE(Read_File(c.file) == expected) << "the other program's record was lost";
    EXPECT_EQ(ts::Strangers(".", {"PUZZLES.FIL", "ZILVAR.USR"}), std::vector<std::string>{});
  }
}

TEST_F(ConcurrentWriteTest, WithNobodyElseWritingTheRebuildGoesThrough) {
  const std::string puzzles = sample::Puzzle_Bytes(30, 7);
  Write_File("PUZZLES.FIL", puzzles);
  PuzzleFile file(kPuzzleFileNames);
  ASSERT_FALSE(file.Open());
  EXPECT_FALSE(file.Rewrite_Via_Temp([](PuzzleRecord&) {}, 3));
  ts::Records r = ts::Split(puzzles, 126);
  r.Whole.erase(r.Whole.begin() + 3);
  EXPECT_TRUE(Read_File("PUZZLES.FIL") == r.Bytes());
}

TEST_F(ConcurrentWriteTest, ASortNeverReplacesAFileWrittenWhileItsRecordsWereHeld) {
  const std::string puzzles = sample::Puzzle_Bytes(30, 9);
  const std::string new_puzzle = ts::Puzzle("PHRASE", "WRITTEN BY A GAME NODE", "Node 3");
  Write_File("PUZZLES.FIL", puzzles);
  std::string expected = puzzles;
  expected.replace(126 * 10, 126, new_puzzle);
  // The node writes the moment the sort reads the records it will reorder.
  platform::dos::Before_Call(platform::dos::Call::Read, 1, [&] {
    Write_Through_Another_Handle("PUZZLES.FIL", 126 * 10, new_puzzle);
  });
  machine().Type("k");  // the error window
  Sort_Puzzle_File(SortKey::Title);
  platform::dos::Clear_Faults();
  EXPECT_TRUE(Read_File("PUZZLES.FIL") == expected) << "the other program's record was lost";
  EXPECT_EQ(ts::Strangers(".", {"PUZZLES.FIL", "ZILVAR.USR"}), std::vector<std::string>{});
  EXPECT_EQ(machine().Remaining(), 0u);
}

TEST_F(ConcurrentWriteTest, ASortWhoseFileIsCutShortWhileItIsSortedChangesNothing) {
  // Large enough that the sort reads it through a mapping of the file.
  const std::string puzzles = sample::Puzzle_Bytes(3000, 4);
  Write_File("PUZZLES.FIL", puzzles);
  const std::string cut = puzzles.substr(0, 126 * 1000);
  // A program that does not lock cuts the file short as the sort begins its
  // journal: the records not yet compared are gone from under it.
  platform::dos::Before_Call(platform::dos::Call::Write, 1,
                             [] { ASSERT_EQ(::truncate("PUZZLES.FIL", 126 * 1000), 0); });
  PuzzleFile file(kPuzzleFileNames);
  ASSERT_FALSE(file.Open());
  FileError e = Sort_Puzzles(file, SortKey::Title);
  platform::dos::Clear_Faults();
  EXPECT_EQ(e.Reason_Text(), "Another program changed the file meanwhile");
  EXPECT_TRUE(Read_File("PUZZLES.FIL") == cut) << "the sort wrote over what the program left";
  EXPECT_EQ(ts::Strangers(".", {"PUZZLES.FIL", "ZILVAR.USR"}), std::vector<std::string>{});
  EXPECT_EQ(machine().Remaining(), 0u);
}

}  // namespace
