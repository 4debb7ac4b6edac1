// Every open, read, write, fsync and rename that a rebuild or a listing
// makes, failed in turn: the first call, the second, ... until the pick
// runs through without reaching the fault. Each pick runs from the menu of
// the whole program, twice: with the fault armed, then again without it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "../../tools/sample_data.h"
#include "app/title.h"
#include "platform/dosfile.h"
#include "support/machine.h"
#include "support/menu_ops.h"

namespace {

namespace dos = platform::dos;
using testing_support::Menu_Ops;
using testing_support::MenuOp;
using testing_support::PickResult;

// Big enough that a rebuild writes its journal and the new content in more
// than one piece; both end in a record cut short, which every rebuild
// carries along.
const std::string& Puzzles() {
  static const std::string bytes = sample::Puzzle_Bytes(9000, 11) + std::string(50, 'p');
  return bytes;
}
const std::string& Users() {
  static const std::string bytes = sample::User_Bytes(6000, 12) + std::string(77, 'u');
  return bytes;
}
const std::string kOldPuzzleListing = "the old puzzle listing\r\n";
const std::string kOldUserListing = "the old user listing\r\n";

struct Fault {
  dos::Call Call;
  const char* Name;
};
constexpr Fault kCalls[] = {{dos::Call::Open, "open"},     {dos::Call::Read, "read"},
                            {dos::Call::Write, "write"},   {dos::Call::Fsync, "fsync"},
                            {dos::Call::Rename, "rename"}, {dos::Call::Truncate, "truncate"},
                            {dos::Call::Remove, "remove"}};

class EveryFaultTest : public testing_support::FolderTest,
                       public ::testing::WithParamInterface<MenuOp> {
 protected:
  void TearDown() override {
    dos::Clear_Faults();
    FolderTest::TearDown();
  }
  void Lay_Out_Files() {
    Write_File("PUZZLES.FIL", Puzzles());
    Write_File("ZILVAR.USR", Users());
    Write_File("PUZZLES.TXT", kOldPuzzleListing);
    Write_File("ZILVUSER.TXT", kOldUserListing);
  }
  std::string Before(const MenuOp& op) const {
    switch (op.Watch) {
      case testing_support::Watched::Puzzles:
        return Puzzles();
      case testing_support::Watched::Users:
        return Users();
      case testing_support::Watched::PuzzleListing:
        return kOldPuzzleListing;
      case testing_support::Watched::UserListing:
        return kOldUserListing;
    }
    return {};
  }
  const std::string& Data(const MenuOp& op) const {
    return std::string(testing_support::Data_Name(op.Watch)) == "PUZZLES.FIL" ? Puzzles() : Users();
  }
};

TEST_P(EveryFaultTest, NothingIsLostAndTheReasonIsShown) {
  const MenuOp& op = GetParam();
  const bool listing = testing_support::Is_Listing(op.Watch);
  const std::string before = Before(op);
  const std::string once = op.Expect(Data(op));
  ASSERT_NE(once, before);
  const std::string twice = listing ? once : op.Expect(once);
  int failures_seen = 0, done_anyway = 0;

  for (const Fault& f : kCalls) {
    for (int err : {ENOSPC, EIO}) {
      bool reached = true;
      int nth = 1;
      for (; reached && nth < 200; ++nth) {
        SCOPED_TRACE(std::string(f.Name) + " " + std::to_string(nth) + " fails with " +
                     std::strerror(err));
        Boot(true, false);
        Draw_Title_Screen();
        Lay_Out_Files();
        dos::Inject_Fault(f.Call, nth, err);
        PickResult r = testing_support::Run_Pick(machine(), op, 2, [&](int run) {
          if (run == 0) reached = !dos::Fault_Pending(f.Call);
          dos::Clear_Faults();
        });
        ASSERT_TRUE(r.Exhausted && r.At_Menu && r.Runs_Done == 2)
            << "the program did not come back to the menu:\n"
            << r.Unexpected;
        ASSERT_EQ(r.After.size(), 2u);
        for (int run = 0; run < 2; ++run) {
          EXPECT_TRUE(r.Strangers[run].empty()) << "left behind: " << r.Strangers[run][0];
          EXPECT_TRUE(r.Data_After[run] == (listing ? Data(op) : r.After[run]))
              << "a listing changed its data file";
        }
        const std::string& first = r.After[0];
        if (reached) {
          ++failures_seen;
          EXPECT_TRUE(r.Seen(0, std::strerror(err))) << "the failure was not reported";
          EXPECT_TRUE(first == before || first == once)
              << "after the failure the file is neither the old one nor the new one ("
              << first.size() << " bytes)";
          // A window never says the file is unchanged when it is not.
          if (first != before) {
            // Done in spite of the fault: only a failure after the rename, or
            // a read of the record shown after the delete, may come to that.
            ++done_anyway;
            EXPECT_FALSE(r.Seen(0, " is unchanged.")) << "said unchanged, but it was done";
            EXPECT_TRUE(r.Seen(0, "is in place but may not be on disk yet.") ||
                        r.Seen(0, "The file was rebuilt but could not be opened again.") ||
                        (f.Call == dos::Call::Read && op.Editor_Keys[0] != '\0' &&
                         r.Seen(0, "Could not read")))
                << "the new file is in place, and the window does not say why it failed";
          }
        } else {
          EXPECT_TRUE(first == once) << "a run without a fault went wrong";
          EXPECT_FALSE(r.Seen(0, " File Error "));
        }
        // The program is still usable: the pick runs again, without a fault.
        EXPECT_FALSE(r.Seen(1, " File Error ")) << "the second run failed";
        const std::string& expected_second = listing ? once : (first == before ? once : twice);
        EXPECT_TRUE(r.After[1] == expected_second) << "the second run gave the wrong file";
        if (HasFatalFailure() || HasFailure()) return;
      }
      EXPECT_FALSE(reached) << "never got through";
      RecordProperty(std::string(f.Name) + " " + std::strerror(err) + " calls",
                     std::to_string(nth - 2));
    }
  }
  EXPECT_GT(failures_seen, 0);
  RecordProperty("faults reached", failures_seen);
  RecordProperty("done in spite of the fault", done_anyway);
  std::printf("%s: %d faults reached, the new file in place after %d of them\n", op.Name,
              failures_seen, done_anyway);
}

INSTANTIATE_TEST_SUITE_P(Picks, EveryFaultTest, ::testing::ValuesIn(Menu_Ops()),
                         [](const ::testing::TestParamInfo<MenuOp>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
