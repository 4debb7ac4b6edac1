// Failures the file layer is told to fake, and real ones: a process killed
// part-way through a rebuild, and a file-size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "../../tools/sample_data.h"
#include "platform/dosfile.h"
#include "puzzles/cleanup.h"
#include "puzzles/listing.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort.h"
#include "support/child.h"
#include "support/expected.h"
#include "support/machine.h"
#include "support/puzzles.h"
#include "support/recovery.h"
#include "tui/windows.h"

namespace {

using testing_support::In_Child;

namespace fs = std::filesystem;
namespace dos = platform::dos;
using testing_support::FolderTest;
using testing_support::KeyScreens;

struct Rebuild {
  const char* name;
  std::function<void()> run;
};
// Both fixtures loop over this table. An entry must really change the sample data, since the kill
// test stops at once if the new file equals the old.
const Rebuild kRebuilds[] = {
    {"clean-up", [] { Clean_Puzzles(); }},
    {"sort by title", [] { Sort_Puzzle_File(SortKey::Title); }},
    {"sort by author", [] { Sort_Puzzle_File(SortKey::Author); }},
};

class InjectedFaultTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    KeyScreens::Start();
    // Records are 126 bytes, so this is 40000 * 126 = 5,040,000 bytes. The size matters: the
    // tables below fail a second or third write, which a small file might never reach.
    original_ = sample::Puzzle_Bytes(40000, 42);  // about 5 MB: several writes
  }
  void TearDown() override {
    // Disarmed here as well, because a test that stops early would otherwise leave its fault armed
    // for the next one.
    dos::Clear_Faults();
    FolderTest::TearDown();
  }
  // Runs f with the fault armed; an error window must come up and go.
  void Run_Failing(const std::function<void()>& f, dos::Call call, int nth, int err) {
    dos::Inject_Fault(call, nth, err);
    // The key is queued before f runs, as f waits for it on this same thread. Keys queued by the
    // caller come first.
    machine().Key(13);
    auto before = Snapshot();
    f();
    // Disarmed before the checks, so that the test's own file reads can't meet the fault.
    dos::Clear_Faults();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Window_Count(), 0);
    // An empty queue shows that a window took the key; a failure passed over in silence would
    // leave it there.
    EXPECT_EQ(machine().Remaining(), 0u) << "no window waited for a key";
    EXPECT_TRUE(KeyScreens::Seen(std::strerror(err))) << std::strerror(err);
    EXPECT_TRUE(KeyScreens::Seen(" Hit Any Key "));
    EXPECT_FALSE(machine_->Tones.empty());
  }
  std::string original_;
};

// Every fault here strikes before the rebuild is committed, so the old bytes must be there
// afterwards, even when the flush of the data file itself fails.
TEST_F(InjectedFaultTest, AFailedRebuildLeavesTheOriginalAndNoTemporaryFile) {
  // The nth call of the given kind fails with err, and what is the start of the message expected.
  // For example, Open 1 is the data file and Open 2 creates the journal; flushes 1 to 3 are the
  // journal's, 4 its folder's and 5 the data file's. The third write is matched only as far as
  // "PUZZLES.", so either file may be the one named.
  struct Fault {
    dos::Call call;
    int nth;
    int err;
    const char* what;
  } faults[] = {
      {dos::Call::Write, 1, ENOSPC, "Could not write PUZZLES.JNL"},
      {dos::Call::Write, 3, EIO, "Could not write PUZZLES."},
      {dos::Call::Fsync, 1, EIO, "Could not flush to disk PUZZLES.JNL"},
      {dos::Call::Fsync, 2, EIO, "Could not flush to disk PUZZLES.JNL"},
      {dos::Call::Fsync, 3, EIO, "Could not flush to disk PUZZLES.JNL"},
      {dos::Call::Fsync, 4, EIO, "Could not flush the folder of PUZZLES.JNL"},
      {dos::Call::Fsync, 5, EIO, "Could not flush to disk PUZZLES.FIL"},
      {dos::Call::Rename, 1, EIO, "Could not rename PUZZLES.JNL"},
      {dos::Call::Open, 2, EACCES, "Could not create PUZZLES.JNL"},
      {dos::Call::Read, 1, EIO, "Could not read PUZZLES.FIL"},
  };
  for (const auto& r : kRebuilds) {
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(r.name) + ": " + f.what + " " + std::strerror(f.err));
      Write_File("PUZZLES.FIL", original_);
      KeyScreens::Start();
      Run_Failing(r.run, f.call, f.nth, f.err);
      EXPECT_TRUE(Read_File("PUZZLES.FIL") == original_);
      // symlink_status does not follow links, so even a dangling link left under the journal's
      // name would be noticed.
      EXPECT_FALSE(fs::exists(fs::symlink_status("PUZZLES.JNL")));
      EXPECT_TRUE(KeyScreens::Seen(f.what));
      EXPECT_TRUE(KeyScreens::Seen("PUZZLES.FIL is unchanged."));
    }
  }
}

TEST_F(InjectedFaultTest, AFailureAfterTheCommitLeavesTheNewFileAndSaysSo) {
  Write_File("PUZZLES.FIL", original_);
  // A run without faults gives the bytes to expect; the original is then put back for the failing
  // run.
  Clean_Puzzles();
  const std::string cleaned = Read_File("PUZZLES.FIL");
  Write_File("PUZZLES.FIL", original_);
  // The journal's mark, its old bytes, its plan, its folder, the data file,
  // then the folder once the journal is gone.
  Run_Failing(Clean_Puzzles, dos::Call::Fsync, 6, EIO);
  // The commit lies between flushes 5 and 6: a failure at the fifth gives the old file, one at the
  // sixth keeps the new one.
  EXPECT_TRUE(Read_File("PUZZLES.FIL") == cleaned);
  EXPECT_TRUE(KeyScreens::Seen("The new PUZZLES.FIL is in place but may not be on disk yet."));
  EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
}

TEST_F(InjectedFaultTest, AFailedOpenOfThePuzzleFileShowsTheMissingFileWindowWithTheReason) {
  for (const auto& r : kRebuilds) {
    Write_File("PUZZLES.FIL", original_);
    KeyScreens::Start();
    // (A refused write access is not a failure: the file is opened for reading.)
    Run_Failing(r.run, dos::Call::Open, 1, EIO);
    EXPECT_TRUE(KeyScreens::Seen(" Puzzle File not Found !")) << r.name;
    EXPECT_TRUE(KeyScreens::Seen("PUZZLES.FIL: Input/output error")) << r.name;
    EXPECT_TRUE(Read_File("PUZZLES.FIL") == original_);
    EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
  }
}

TEST_F(InjectedFaultTest, AFailedListingKeepsTheOldListing) {
  Write_File("PUZZLES.FIL", original_);
  struct Fault {
    dos::Call call;
    int nth;
    int err;
    const char* what;
  } faults[] = {
      {dos::Call::Write, 1, ENOSPC, "Could not write PUZZLES.$"},
      {dos::Call::Write, 2, EIO, "Could not write PUZZLES.$"},
      {dos::Call::Rename, 1, EPERM, "Could not rename PUZZLES.$"},
      {dos::Call::Read, 2, EIO, "Could not read PUZZLES.FIL"},
  };
  for (bool had_listing : {true, false}) {
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(f.what) + (had_listing ? ", over an old listing" : ""));
      if (had_listing) {
        Write_File("PUZZLES.TXT", "the old listing");
        // Answers the question about replacing the old listing. With no old listing nothing is
        // asked, and a spare key would fail the check for an empty queue.
        machine().Key('Y');
      } else {
        fs::remove("PUZZLES.TXT");
      }
      KeyScreens::Start();
      Run_Failing(Print_Puzzles, f.call, f.nth, f.err);
      EXPECT_TRUE(KeyScreens::Seen(f.what));
      EXPECT_TRUE(KeyScreens::Seen("PUZZLES.TXT is unchanged."));
      if (had_listing)
        EXPECT_TRUE(Read_File("PUZZLES.TXT") == "the old listing");
      else
        EXPECT_FALSE(fs::exists("PUZZLES.TXT"));
      EXPECT_TRUE(testing_support::Listing_Temps(".", "PUZZLES.TXT").empty());
      EXPECT_TRUE(Read_File("PUZZLES.FIL") == original_);
    }
  }
}

// ---- Real failures, in a child process ----

class CrashTest : public FolderTest {};

TEST_F(CrashTest, AKilledRebuildLeavesEitherTheOldFileOrTheNewOne) {
  const std::string old_file = sample::Puzzle_Bytes(120000, 7);  // about 15 MB
  for (const auto& r : kRebuilds) {
    SCOPED_TRACE(r.name);
    // The new file, and how long a whole rebuild takes here.
    Write_File("PUZZLES.FIL", old_file);
    auto start = std::chrono::steady_clock::now();
    // Timed in a child, as the killed runs are, so that the cost of starting one is in the measure
    // too.
    ASSERT_EQ(In_Child([&] {
                r.run();
                return 0;
              }),
              0);
    auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    const std::string new_file = Read_File("PUZZLES.FIL");
    // Were the two files equal, the old and new counts below would mean nothing.
    ASSERT_NE(new_file, old_file);

    std::mt19937 rnd(12345);
    // Up to 110% of the measured time: if a rebuild took 200,000 microseconds, kills fall between
    // 1 and 220,000, so some may come after it has finished.
    std::uniform_int_distribution<long> when(1, whole.count() * 11 / 10);
    int olds = 0, news = 0, rolled_back = 0;
    for (int i = 0; i < 20; ++i) {
      Write_File("PUZZLES.FIL", old_file);
      // The result is ignored, since the child may be killed or may finish first.
      In_Child(
          [&] {
            r.run();
            return 0;
          },
          std::chrono::microseconds(when(rnd)));
      // A rebuild killed while it wrote is put back by the next open.
      testing_support::Recovery rec = testing_support::Recover(kPuzzleFileNames, 126);
      ASSERT_FALSE(rec.Error) << rec.Error.Text();
      ASSERT_FALSE(rec.Asked);
      ASSERT_FALSE(rec.Journal_Left);
      rolled_back += rec.Told;
      std::string now = Read_File("PUZZLES.FIL");
      bool is_old = now == old_file, is_new = now == new_file;
      ASSERT_TRUE(is_old || is_new) << "kill " << i << ": a file of " << now.size() << " bytes";
      olds += is_old;
      news += is_new;
    }
    // Recorded but not checked, because how the 20 kills divide depends on the machine's speed.
    RecordProperty(
        std::string(r.name) + " old/new/rolled back",
        std::to_string(olds) + "/" + std::to_string(news) + "/" + std::to_string(rolled_back));
    // Whatever a killed run left behind, the next run finishes the job.
    Write_File("PUZZLES.FIL", old_file);
    ASSERT_EQ(In_Child([&] {
                r.run();
                return 0;
              }),
              0);
    EXPECT_TRUE(Read_File("PUZZLES.FIL") == new_file);
    EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
  }
}

TEST_F(CrashTest, AFileSizeLimitStopsTheRebuildAndLosesNothing) {
  const std::string old_file = sample::Puzzle_Bytes(20000, 8);
  Write_File("PUZZLES.FIL", old_file);
  for (const auto& r : kRebuilds) {
    // The limit holds for a whole process, so it is set in a child, which reports by exit code: 3
    // if the limit could not be set, 4 if no window took the key, 5 if the reason was not shown.
    int code = In_Child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // Half of 20000 * 126 bytes is 1,260,000. With SIGXFSZ ignored, a write past that fails with
      // EFBIG instead of killing the process.
      rlimit limit{static_cast<rlim_t>(old_file.size() / 2), RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      KeyScreens::Start();
      machine().Key(13);
      r.run();
      if (machine().Remaining() != 0) return 4;  // no window came up
      if (!KeyScreens::Seen(std::strerror(EFBIG))) return 5;
      return 0;
    });
    EXPECT_EQ(code, 0) << r.name;
    // The file is written only once, before the loop, so each later rebuild also relies on this
    // being true.
    EXPECT_TRUE(Read_File("PUZZLES.FIL") == old_file) << r.name;
    EXPECT_FALSE(fs::exists("PUZZLES.JNL")) << r.name;
  }
}

}  // namespace
