// What an open does with a journal a rebuild cut short left, and what it
// says: only what it found once it held the file's lock, and what it did.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../tools/sample_data.h"
#include "journal_bytes.h"
#include "platform/dosfile.h"
#include "puzzles/puzzle_file.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;
using namespace journal_test;

class JournalRecoveryTest : public testing_support::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    real_ = Interrupt(kPuzzleFileNames, sample::Puzzle_Bytes(60, 31) + "tail", [] {
      PuzzleFile f(kPuzzleFileNames);
      ASSERT_FALSE(f.Open());
      ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 7));
    });
    ASSERT_FALSE(real_.Journal.empty());
  }
  void TearDown() override {
    dos::Clear_Faults();
    FolderTest::TearDown();
  }
  Interrupted real_;
};

// A listing opens the file while a rebuild commits: it finds the journal
// whole, then waits for the lock; the rebuild finishes meanwhile and its
// journal goes. The open must not say it put anything back.
TEST_F(JournalRecoveryTest, ARebuildFinishedWhileTheOpenWaitedIsNotCalledPutBack) {
  struct Case {
    const char* What;
    std::string Left;  // the file once the other program is done
  } cases[] = {
      {"the rebuild's commit finished", real_.After},
      {"another open put the old content back", real_.Before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Write_File("PUZZLES.FIL", real_.After);
    Write_File("PUZZLES.JNL", real_.Journal);
    // At the moment the open takes its lock.
    dos::Before_Call(dos::Call::Lock, 1, [&] {
      Write_File("PUZZLES.FIL", c.Left);
      fs::remove("PUZZLES.JNL");
    });
    Opened o = Open_File(kPuzzleFileNames, 126);
    EXPECT_FALSE(dos::Fault_Pending(dos::Call::Lock)) << "the open never took its lock";
    dos::Clear_Faults();
    EXPECT_FALSE(o.Error) << o.Error.Text();
    EXPECT_TRUE(o.Told.empty()) << o.Told[0].Line1 << " " << o.Told[0].Line2;
    EXPECT_EQ(o.Asked, 0);
    EXPECT_TRUE(Read_File("PUZZLES.FIL") == c.Left);
  }
}

// What looked whole before the lock is damaged once it is held: kept, and
// named as what it is now.
TEST_F(JournalRecoveryTest, WhatIsThereOnceTheLockIsHeldIsWhatIsTold) {
  Write_File("PUZZLES.FIL", real_.After);
  Write_File("PUZZLES.JNL", real_.Journal);
  dos::Before_Call(dos::Call::Lock, 1, [&] {
    std::string j = real_.Journal;
    j[j.size() - kTrailer] = static_cast<char>(j[j.size() - kTrailer] ^ 1);
    Write_File("PUZZLES.JNL", j);
  });
  Opened o = Open_File(kPuzzleFileNames, 126);
  EXPECT_FALSE(o.Error) << o.Error.Text();
  ASSERT_EQ(o.Told.size(), 1u);
  EXPECT_EQ(o.Told[0].Line1, "PUZZLES.JNL is damaged; it was not used.");
  EXPECT_TRUE(Read_File("PUZZLES.FIL") == real_.After);
  EXPECT_TRUE(fs::exists("PUZZLES.JNL"));
}

// After the crash a game node wrote into a run the rebuild had changed: the
// file holds a piece that is neither the old bytes nor the new ones. The
// operator is asked, and the old content goes back only on a yes; on a no
// the file and the journal stay as they are, and the open says so.
TEST_F(JournalRecoveryTest, AFileWrittenSinceIsPutBackOnlyWhenTheOperatorSaysSo) {
  const std::size_t at = Plan_At(real_.Journal);
  const std::size_t first = static_cast<std::size_t>(Word(real_.Journal, at + kHead));
  std::string written = real_.After;
  written[first + 30] = static_cast<char>(written[first + 30] ^ 0x5A);
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    Write_File("PUZZLES.FIL", written);
    Write_File("PUZZLES.JNL", real_.Journal);
    Opened o = Open_File(kPuzzleFileNames, 126, yes);
    EXPECT_EQ(o.Asked, 1);
    if (yes) {
      EXPECT_FALSE(o.Error) << o.Error.Text();
      ASSERT_EQ(o.Told.size(), 1u);
      EXPECT_EQ(o.Told[0].Line2, "Its old content has been put back from PUZZLES.JNL.");
      EXPECT_TRUE(Read_File("PUZZLES.FIL") == real_.Before);
      EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
    } else {
      EXPECT_EQ(o.Error.Code, ECANCELED);
      EXPECT_EQ(o.Error.Text(),
                "Could not open PUZZLES.FIL: A rebuild cut short waits in PUZZLES.JNL. Nothing was "
                "changed; PUZZLES.JNL is kept.");
      EXPECT_TRUE(o.Told.empty());
      EXPECT_TRUE(Read_File("PUZZLES.FIL") == written);
      EXPECT_TRUE(Read_File("PUZZLES.JNL") == real_.Journal);
    }
  }
  // Nothing written since: nobody is asked.
  Write_File("PUZZLES.FIL", real_.After);
  Write_File("PUZZLES.JNL", real_.Journal);
  Opened o = Open_File(kPuzzleFileNames, 126, false);
  EXPECT_EQ(o.Asked, 0);
  EXPECT_TRUE(Read_File("PUZZLES.FIL") == real_.Before);
}

}  // namespace
