// Real failures, not injected ones: a file system that is full, and a
// file-size limit. Every pick that writes must stop with the OS's reason on
// the screen and leave the data file and the old listing as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "../../tools/sample_data.h"
#include "app/title.h"
#include "support/child.h"
#include "support/machine.h"
#include "support/menu_ops.h"

namespace {

using testing_support::In_Child;

namespace fs = std::filesystem;
using testing_support::Menu_Ops;
using testing_support::MenuOp;
using testing_support::PickResult;
using testing_support::Watched;

const std::string kOldPuzzleListing = "the old puzzle listing\r\n";
const std::string kOldUserListing = "the old user listing\r\n";

bool Uses_Puzzles(const MenuOp& op) {
  return op.Watch == Watched::Puzzles || op.Watch == Watched::PuzzleListing;
}

// A small tmpfs, unmounted however the test ends.
class Tmpfs {
 public:
  Tmpfs(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at_);
    std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = errno;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool Mounted() const { return mounted_; }
  int Error() const { return error_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  int error_ = 0;
};

class FullDiskTest : public testing_support::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    disk_.emplace(dir_ / "disk", "2m");
    if (!disk_->Mounted())
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(disk_->Error());
    fs::current_path(dir_ / "disk");
  }
  void TearDown() override {
    // Out of the mount before it goes.
    fs::current_path(dir_);
    disk_.reset();
    FolderTest::TearDown();
  }
  std::optional<Tmpfs> disk_;
};

// The file a pick works on fills most of the 2 MB; the other one is small.
TEST_F(FullDiskTest, EveryPickThatWritesStopsCleanlyWhenTheDiskIsFull) {
  const std::string puzzles = sample::Puzzle_Bytes(11000, 21) + "cut";  // 1.39 MB
  const std::string users = sample::User_Bytes(7000, 22) + "short";     // 1.40 MB
  const std::string few_puzzles = sample::Puzzle_Bytes(3, 23);
  const std::string few_users = sample::User_Bytes(3, 24);
  for (const MenuOp& op : Menu_Ops()) {
    SCOPED_TRACE(op.Name);
    for (const char* name : {"PUZZLES.FIL", "ZILVAR.USR", "PUZZLES.TXT", "ZILVUSER.TXT"})
      fs::remove(name);
    const bool p = Uses_Puzzles(op);
    Write_File("PUZZLES.FIL", p ? puzzles : few_puzzles);
    Write_File("ZILVAR.USR", p ? few_users : users);
    Write_File("PUZZLES.TXT", kOldPuzzleListing);
    Write_File("ZILVUSER.TXT", kOldUserListing);
    ASSERT_EQ(Read_File(p ? "PUZZLES.FIL" : "ZILVAR.USR"), p ? puzzles : users)
        << "the disk is too small for the test's own file";

    Boot(true, false);
    Draw_Title_Screen();
    PickResult r = testing_support::Run_Pick(machine(), op, 1);
    ASSERT_TRUE(r.Exhausted && r.At_Menu && r.Runs_Done == 1) << r.Unexpected;
    // A rebuild in place needs room only for the journal of what changes:
    // the clean-up, which changes few records, may go through.
    const std::string& data = p ? puzzles : users;
    if (!r.Seen(0, "No space left on device")) {
      EXPECT_FALSE(testing_support::Is_Listing(op.Watch)) << "a listing found room";
      EXPECT_FALSE(r.Seen(0, " File Error "));
      EXPECT_TRUE(Read_File(p ? "PUZZLES.FIL" : "ZILVAR.USR") == op.Expect(data));
      EXPECT_EQ(r.Strangers[0], std::vector<std::string>{});
      continue;
    }
    EXPECT_TRUE(r.Seen(0, " is unchanged."));
    EXPECT_TRUE(Read_File("PUZZLES.FIL") == (p ? puzzles : few_puzzles));
    EXPECT_TRUE(Read_File("ZILVAR.USR") == (p ? few_users : users));
    EXPECT_EQ(Read_File("PUZZLES.TXT"), kOldPuzzleListing);
    EXPECT_EQ(Read_File("ZILVUSER.TXT"), kOldUserListing);
    EXPECT_EQ(r.Strangers[0], std::vector<std::string>{});
  }
}

class FileSizeLimitTest : public testing_support::FolderTest {};

// Clean-up and the sorts by title and by author are held to this in
// rebuild_fault_test.cpp; here the rest.
TEST_F(FileSizeLimitTest, EveryOtherPickStopsAtTheLimitAndLosesNothing) {
  const std::string puzzles = sample::Puzzle_Bytes(4000, 31) + "cut";
  const std::string users = sample::User_Bytes(3000, 32) + "short";
  const std::set<std::string> covered = {"CleanPuzzles", "SortByTitle", "SortByAuthor"};
  for (const MenuOp& op : Menu_Ops()) {
    if (covered.count(op.Name)) continue;
    SCOPED_TRACE(op.Name);
    Write_File("PUZZLES.FIL", puzzles);
    Write_File("ZILVAR.USR", users);
    Write_File("PUZZLES.TXT", kOldPuzzleListing);
    Write_File("ZILVUSER.TXT", kOldUserListing);
    const rlim_t limit = (Uses_Puzzles(op) ? puzzles.size() : users.size()) / 2;
    int code = In_Child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit l{limit, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &l) != 0) return 2;
      Boot(true, false);
      Draw_Title_Screen();
      PickResult r = testing_support::Run_Pick(machine(), op, 1);
      if (!(r.Exhausted && r.At_Menu && r.Runs_Done == 1)) return 3;
      if (!r.Seen(0, std::strerror(EFBIG))) return 4;
      if (!r.Seen(0, " is unchanged.")) return 5;
      if (!r.Strangers[0].empty()) return 6;
      return 0;
    });
    EXPECT_EQ(code, 0) << "3: not back at the menu, 4: no 'File too large', 5: no "
                          "'unchanged', 6: a file left behind";
    EXPECT_TRUE(Read_File("PUZZLES.FIL") == puzzles);
    EXPECT_TRUE(Read_File("ZILVAR.USR") == users);
    EXPECT_EQ(Read_File("PUZZLES.TXT"), kOldPuzzleListing);
    EXPECT_EQ(Read_File("ZILVUSER.TXT"), kOldUserListing);
    EXPECT_EQ(testing_support::Strangers(".", testing_support::Expected_Names()),
              std::vector<std::string>{});
  }
}

}  // namespace
