// The power-cut simulation (power_loss_test.cpp) trusts the flushes the file
// layer records. Here every call of fsync this program makes is counted
// where it reaches the C library, so that a flush recorded is one that was
// made: a dos::Sync or Sync_Directory that does nothing fails here.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "../../tools/sample_data.h"
#include "platform/dosfile.h"
#include "puzzles/cleanup.h"
#include "puzzles/puzzle_file.h"
#include "support/machine.h"

namespace {
std::atomic<int64_t> g_fsyncs{0};
}  // namespace

// Every fsync of this binary comes here first, then goes to the kernel.
extern "C" int fsync(int fd) {
  const long r = ::syscall(SYS_fsync, fd);
  if (r == 0) g_fsyncs.fetch_add(1);
  return static_cast<int>(r);
}

namespace {

namespace dos = platform::dos;

using FlushTest = testing_support::FolderTest;

TEST_F(FlushTest, EveryFlushRecordedFollowsARealOne) {
  Write_File("PUZZLES.FIL", sample::Puzzle_Bytes(60, 31));
  int recorded = 0, unmade = 0;
  int64_t seen = g_fsyncs.load();
  dos::Record_Disk_Ops([&](const dos::DiskOp& op) {
    if (op.What != dos::DiskOp::Sync && op.What != dos::DiskOp::Sync_Dir) return;
    ++recorded;
    const int64_t now = g_fsyncs.load();
    if (now <= seen) ++unmade;
    seen = now;
  });
  {
    PuzzleFile f(kPuzzleFileNames);
    ASSERT_FALSE(f.Open());
    ASSERT_FALSE(f.Rewrite_Via_Temp(Clean_Puzzle_Record));
    // And a delete after it.
    ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 3));
  }
  dos::Record_Disk_Ops({});
  // The journal's mark, its plan, its trailer, its folder, the data file,
  // the folder again: for each of the two rebuilds.
  EXPECT_GE(recorded, 12);
  EXPECT_EQ(unmade, 0) << "a flush was recorded that never reached the disk";
}

}  // namespace
