// The search under Find and the command line: blocks, wrapping, stopping.
#include "common/record_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/short_string.h"
#include "support/machine.h"

namespace {

using testing_support::FolderTest;

struct Small {
  ShortString<10> Name;
  char Rest[5];
};
using SmallFile = RecordFile<Small>;
constexpr RecordFileNames kSmallNames{"SMALL.DAT", "SMALL.TMP"};
constexpr SearchField kSmallFields[] = {{0, 10}};

class RecordSearchTest : public FolderTest {
 protected:
  // `count` records named "R<n>"; those in `hits` are named "HIT" too.
  void Make(int count, const std::vector<int>& hits) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
      std::string name = "R" + std::to_string(i);
      for (int h : hits)
        if (h == i) name += "Hit";
      std::string r(sizeof(Small), 'h');  // the rest is never looked at
      r[0] = static_cast<char>(name.size());
      r.replace(1, name.size(), name);
      bytes += r;
    }
    Write_File("SMALL.DAT", bytes);
    ASSERT_FALSE(file_.Open());
  }
  int64_t Next(std::string_view text, int64_t after) {
    int64_t found = -2;
    EXPECT_FALSE(Find_Next(file_, kSmallFields, text, after, found));
    return found;
  }
  SmallFile file_{kSmallNames};
};

// More than one block (about 65,000 records of 16 bytes each).
constexpr int kMany = 200'000;

TEST_F(RecordSearchTest, FindsForwardAcrossBlocksAndRoundsOnce) {
  Make(kMany, {3, 70'000, 199'999});
  EXPECT_EQ(Next("hit", -1), 3);
  EXPECT_EQ(Next("HIT", 3), 70'000);
  EXPECT_EQ(Next("hIt", 70'000), 199'999);
  EXPECT_EQ(Next("hit", 199'999), 3);  // round to the start
  EXPECT_EQ(Next("R70000HIT", 5), 70'000);
  EXPECT_EQ(Next("nothing", 10), -1);
  EXPECT_EQ(Next("", 10), -1);
  // Never across the end of a field into the bytes after it.
  EXPECT_EQ(Next("hhh", -1), -1);
}

TEST_F(RecordSearchTest, ScanReportsEveryMatchInOrderAndStopsBetweenBlocks) {
  Make(kMany, {1, 2, 65'600, 150'000});
  std::vector<int64_t> seen;
  SearchScan scan{0,
                  kMany,
                  [&](int64_t r, const unsigned char* bytes) {
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 1, 2).substr(0, 1),
                              "R");
                    seen.push_back(r);
                    return true;
                  },
                  {}};
  ASSERT_FALSE(Scan_For_Text(file_, kSmallFields, "hit", scan));
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 65'600, 150'000}));

  // Stopped before the second block: only the first block's matches.
  seen.clear();
  int blocks = 0;
  scan.Between_Blocks = [&] { return ++blocks < 1; };
  bool stopped = false;
  ASSERT_FALSE(Scan_For_Text(file_, kSmallFields, "hit", scan, &stopped));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
  int64_t found = 0;
  ASSERT_FALSE(Find_Next(
      file_, kSmallFields, "R150000", 0, found, [] { return false; }, &stopped));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(found, -1);
}

TEST_F(RecordSearchTest, AnEmptyFileHoldsNothing) {
  Make(0, {});
  EXPECT_EQ(Next("R", -1), -1);
  EXPECT_EQ(Next("R", 5), -1);
}

}  // namespace
