// undo through the real binary: after each kind of rebuild the old bytes
// come back exactly, a node's append stays at the end, a node's rewrite
// makes it refuse, and a second undo has nothing to undo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../../tools/sample_data.h"
#include "run.h"

namespace {

using ::testing::HasSubstr;

struct Rebuild {
  const char* Name;
  std::vector<std::string> Args;
  bool Players = false;
};

class UndoTest : public cli_test::CommandFolderTest, public ::testing::WithParamInterface<Rebuild> {
 protected:
  void SetUp() override {
    CommandFolderTest::SetUp();
    // Odd authors for the clean-up, and a last record cut short.
    std::string puzzles = sample::Puzzle_Bytes(40, 7);
    puzzles[1 * 126 + 64] = 0;  // an author of length 0
    Put("PUZZLES.FIL", puzzles + "cut short");
    Put("ZILVAR.USR", sample::User_Bytes(9, 3));
    // An input for the imports: records of another folder, exported.
    const std::filesystem::path other = dir_ / "other";
    std::filesystem::create_directories(other);
    cli_test::Put_Path(other / "PUZZLES.FIL", sample::Puzzle_Bytes(11, 99));
    cli_test::Put_Path(other / "ZILVAR.USR", sample::User_Bytes(4, 98));
    Put("in.csv", cli_test::Run_Krovnest(other, {"export", Which()}).Out);
  }
  std::string Data() const { return GetParam().Players ? "ZILVAR.USR" : "PUZZLES.FIL"; }
  std::string Which() const { return GetParam().Players ? "players" : "puzzles"; }
  std::size_t Size() const { return GetParam().Players ? 200 : 126; }
};

TEST_P(UndoTest, GivesBackTheOldBytesOnceAndNothingTheSecondTime) {
  const std::string before = Get(Data());
  ASSERT_EQ(Run(GetParam().Args).Status, 0);
  ASSERT_NE(Get(Data()), before) << "the rebuild changed nothing";
  cli_test::Ran r = Run({"-v", "undo", Which()});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("put back as before its last rebuild"));
  EXPECT_EQ(Get(Data()), before);
  r = Run({"undo", Which()});
  EXPECT_EQ(r.Status, 1);
  EXPECT_THAT(r.Err, HasSubstr("nothing to undo"));
  EXPECT_EQ(Get(Data()), before);
  EXPECT_EQ(Run({"check"}).Status, Run({"check"}).Status);
}

TEST_P(UndoTest, KeepsWhatANodeAppendedAfterTheRebuildAtTheEnd) {
  const std::string before = Get(Data());
  ASSERT_EQ(Run(GetParam().Args).Status, 0);
  const std::string theirs(Size(), 'N');
  Put(Data(), Get(Data()) + theirs);
  cli_test::Ran r = Run({"undo", Which()});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Get(Data()), before + theirs);
}

TEST_P(UndoTest, RefusesAfterANodeRewroteARecordAndChangesNothing) {
  const std::string before = Get(Data());
  ASSERT_EQ(Run(GetParam().Args).Status, 0);
  std::string now = Get(Data());
  // The first record the rebuild wrote, rewritten in place by a node.
  std::size_t k = 0;
  while (now.compare(k * Size(), Size(), before, k * Size(), Size()) == 0) ++k;
  now[k * Size() + 5] ^= 0x55;
  Put(Data(), now);
  cli_test::Ran r = Run({"undo", Which()});
  EXPECT_EQ(r.Status, 3);
  EXPECT_THAT(r.Err, HasSubstr("written since the last rebuild; undo refused"));
  // Named by the 512-byte pieces it lies in: it, and its neighbours there.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Err, m, std::regex("records? ([0-9]+)(-([0-9]+))? w"))) << r.Err;
  const std::size_t first = std::stoul(m[1]), last = m[3].matched ? std::stoul(m[3]) : first;
  EXPECT_LE(first, k + 1);
  EXPECT_GE(last, k + 1);
  EXPECT_LE(last - first, 512 / Size() + 1);
  EXPECT_EQ(Get(Data()), now);
}

INSTANTIATE_TEST_SUITE_P(
    Rebuilds, UndoTest,
    ::testing::Values(
        Rebuild{"SortByTitle", {"sort", "--by", "title"}},
        Rebuild{"SortByDate", {"sort", "--by", "date"}}, Rebuild{"Clean", {"clean"}},
        Rebuild{"ImportAppend", {"import", "puzzles", "in.csv", "--append"}},
        Rebuild{"ImportReplace", {"import", "puzzles", "in.csv", "--replace"}},
        Rebuild{"PlayersImportReplace", {"import", "players", "in.csv", "--replace"}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
