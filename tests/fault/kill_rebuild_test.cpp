// A process killed with SIGKILL at random moments of a rebuild of a large
// file: the only thing that may be left beside it is a data file's journal
// or a listing's temporary file, and the file is whole, the old one or the
// new one, once the next open has put back what a journal holds. The next
// run of the pick rolls a data file's journal back and goes through; a
// listing's temporary file has a name of its own each time and is never
// deleted (nothing proves that it is Krovnest's), so the next run goes
// through beside it.
//
// Clean-up and the sorts by title and by author are killed in
// rebuild_fault_test.cpp; here the deletes of both editors, the other two
// sorts and both listings, each run from the menu of the whole program.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/sample_data.h"
#include "app/title.h"
#include "support/expected.h"
#include "support/machine.h"
#include "support/menu_ops.h"
#include "support/recovery.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MenuOp;
using testing_support::PickResult;
using testing_support::Watched;

constexpr int kKills = 20;
constexpr int kReruns = 3;

const std::string& Puzzles() {
  static const std::string bytes = sample::Puzzle_Bytes(60000, 41) + "cut";  // 7.6 MB
  return bytes;
}
const std::string& Users() {
  static const std::string bytes = sample::User_Bytes(40000, 42) + "short";  // 8 MB
  return bytes;
}
const std::string kOldPuzzleListing = "the old puzzle listing\r\n";
const std::string kOldUserListing = "the old user listing\r\n";

const char* Temp_Name(Watched w) {
  switch (w) {
    case Watched::Puzzles:
      return "PUZZLES.JNL";
    case Watched::Users:
      return "ZILVAR.JNL";
    case Watched::PuzzleListing:
    case Watched::UserListing:
      return "";  // see Listing_Temps
  }
  return "";
}

// The pick in a child process, started; the child says on `ready` when it
// is about to run the menu.
struct Child {
  pid_t Pid = -1;
  int Ready = -1;
};

class KillRebuildTest : public testing_support::FolderTest,
                        public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    for (const MenuOp& op : testing_support::Menu_Ops())
      if (std::string(op.Name) == GetParam()) op_ = op;
    ASSERT_NE(op_.Name, nullptr);
  }

  const std::string& Data() const {
    return (op_.Watch == Watched::Users || op_.Watch == Watched::UserListing) ? Users() : Puzzles();
  }
  std::string Before() const {
    switch (op_.Watch) {
      case Watched::PuzzleListing:
        return kOldPuzzleListing;
      case Watched::UserListing:
        return kOldUserListing;
      default:
        return Data();
    }
  }
  void Lay_Out_Files() {
    Write_File(testing_support::Data_Name(op_.Watch), Data());
    if (op_.Watch == Watched::PuzzleListing) Write_File("PUZZLES.TXT", kOldPuzzleListing);
    if (op_.Watch == Watched::UserListing) Write_File("ZILVUSER.TXT", kOldUserListing);
  }

  Child Start() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      int code = 0;
      try {
        Boot(true, false);
        Draw_Title_Screen();
        char go = 'g';
        if (::write(fds[1], &go, 1) != 1) ::_exit(97);
        PickResult r = testing_support::Run_Pick(machine(), op_, 1);
        code = (r.Exhausted && r.At_Menu && r.Runs_Done == 1) ? 0 : 3;
      } catch (...) {
        code = 98;
      }
      ::_exit(code);
    }
    ::close(fds[1]);
    return Child{pid, fds[0]};
  }
  // Waits for the child to be about to run the pick; false after a minute.
  static bool Wait_Ready(const Child& c) {
    pollfd p{c.Ready, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, 60000)) < 0 && errno == EINTR) {
    }
    char go = 0;
    return n == 1 && ::read(c.Ready, &go, 1) == 1 && go == 'g';
  }
  // Its exit code, or 100 + the signal that ended it.
  static int Wait_End(Child& c) {
    int status = 0;
    while (::waitpid(c.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(c.Ready);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }

  MenuOp op_{};
};

TEST_P(KillRebuildTest, TheFileIsTheOldOneOrTheNewOneAndALeftoverIsReplaced) {
  const std::string watched = testing_support::Watched_Name(op_.Watch);
  const std::string temp = Temp_Name(op_.Watch);
  const bool listing = testing_support::Is_Listing(op_.Watch);
  const std::string before = Before();
  const std::string after = op_.Expect(Data());
  ASSERT_NE(before, after);
  std::set<std::string> allowed = testing_support::Expected_Names();
  allowed.insert(temp);
  // The temporary files a killed run left.
  auto left_behind = [&] {
    std::vector<std::string> out;
    if (listing) {
      out = testing_support::Listing_Temps(".", watched);
      std::sort(out.begin(), out.end());
    } else if (fs::exists(temp)) {
      out.push_back(temp);
    }
    return out;
  };
  auto strangers_now = [&] {
    std::vector<std::string> out = testing_support::Strangers(".", allowed);
    for (const std::string& t : left_behind())
      out.erase(std::remove(out.begin(), out.end(), t), out.end());
    return out;
  };

  // How long a whole run takes here, from the moment the menu starts.
  Lay_Out_Files();
  Child whole = Start();
  ASSERT_TRUE(Wait_Ready(whole));
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait_End(whole), 0);
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(Read_File(watched) == after);
  ASSERT_TRUE(left_behind().empty());

  std::mt19937 rnd(20240611u + static_cast<unsigned>(watched.size()));
  std::uniform_int_distribution<long> when(0, took.count() * 11 / 10);
  int olds = 0, news = 0, leftovers = 0;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    Lay_Out_Files();
    Child c = Start();
    ASSERT_TRUE(Wait_Ready(c));
    std::this_thread::sleep_for(std::chrono::microseconds(when(rnd)));
    ::kill(c.Pid, SIGKILL);
    int code = Wait_End(c);
    ASSERT_TRUE(code == 0 || code == 100 + SIGKILL) << "the child ended with " << code;

    std::vector<std::string> strangers = strangers_now();
    ASSERT_TRUE(strangers.empty()) << "left behind: " << strangers[0];
    const std::vector<std::string> left = left_behind();
    ASSERT_LE(left.size(), 1u);
    // A data file's journal: the next run rolls it back first and goes
    // through (a few times are proof enough); otherwise the next open here.
    if (!listing && !left.empty() && leftovers < kReruns) {
      ++leftovers;
      Boot(true, false);
      Draw_Title_Screen();
      PickResult r = testing_support::Run_Pick(machine(), op_, 1);
      ASSERT_TRUE(r.Exhausted && r.At_Menu && r.Runs_Done == 1) << r.Unexpected;
      EXPECT_FALSE(r.Seen(0, " File Error "));
      EXPECT_TRUE(r.After[0] == after) << "the run after a kill gave the wrong file";
      EXPECT_TRUE(r.Strangers[0].empty()) << "the journal is still there";
      continue;
    }
    if (!listing && !left.empty()) {
      testing_support::Recovery rec =
          testing_support::Recover({testing_support::Data_Name(op_.Watch), temp.c_str()},
                                   op_.Watch == Watched::Users ? 200 : 126);
      ASSERT_FALSE(rec.Error) << rec.Error.Text();
      ASSERT_FALSE(rec.Asked) << "nobody else wrote";
      ASSERT_FALSE(rec.Journal_Left);
    }
    const std::string now = Read_File(watched);
    const bool is_old = now == before, is_new = now == after;
    ASSERT_TRUE(is_old || is_new) << "a file of " << now.size() << " bytes, neither old nor new";
    if (listing) {
      ASSERT_TRUE(Read_File(testing_support::Data_Name(op_.Watch)) == Data());
    }
    olds += is_old;
    news += is_new;
    if (left.empty() || !listing) continue;

    // The next run goes through over (a data file's) or beside (a listing's)
    // the leftover and leaves nothing of its own (a few times are proof
    // enough). The operator deletes a listing's leftover.
    struct Tidy {
      bool listing;
      std::string name;
      ~Tidy() {
        if (listing) fs::remove(name);
      }
    } tidy{listing, left[0]};
    if (++leftovers > kReruns) continue;
    const std::string expected = listing ? after : op_.Expect(now);
    Boot(true, false);
    Draw_Title_Screen();
    PickResult r = testing_support::Run_Pick(machine(), op_, 1);
    ASSERT_TRUE(r.Exhausted && r.At_Menu && r.Runs_Done == 1) << r.Unexpected;
    EXPECT_FALSE(r.Seen(0, " File Error "));
    EXPECT_TRUE(r.After[0] == expected) << "the run after a kill gave the wrong file";
    if (listing) {
      EXPECT_TRUE(r.Strangers[0] == left) << "the leftover was touched, or another left";
      EXPECT_TRUE(Read_File(left[0]).size() <= after.size());
    } else {
      EXPECT_TRUE(r.Strangers[0].empty()) << "the leftover is still there";
    }
  }
  RecordProperty("old/new/leftovers", std::to_string(olds) + "/" + std::to_string(news) + "/" +
                                          std::to_string(leftovers));
  std::printf(
      "%s: %d kills, %d old, %d new, %d leftovers (%d with a next run); a whole "
      "run %ld us\n",
      GetParam(), kKills, olds, news, leftovers, std::min(leftovers, kReruns),
      static_cast<long>(took.count()));
}

INSTANTIATE_TEST_SUITE_P(Picks, KillRebuildTest,
                         ::testing::Values("PuzzleDelete", "PlayerDelete", "SortByType",
                                           "SortByDate", "PrintPuzzles", "PrintUsers"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
