// The search under Find and the command line: blocks, wrapping, stopping,
// and the vector filters over a block against a plain search.
#include "common/record_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/short_string.h"
#include "platform/dosfile.h"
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
  // 65,535 and 65,536: the last record of the first block, the first of the second.
  Make(kMany, {1, 2, 65'535, 65'536, 65'600, 150'000});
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
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 65'535, 65'536, 65'600, 150'000}));

  // Stopped before the second block: only the first block's matches.
  seen.clear();
  int blocks = 0;
  scan.Between_Blocks = [&] { return ++blocks < 1; };
  bool stopped = false;
  ASSERT_FALSE(Scan_For_Text(file_, kSmallFields, "hit", scan, &stopped));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 65'535}));
  int64_t found = 0;
  ASSERT_FALSE(Find_Next(
      file_, kSmallFields, "R150000", 0, found, [] { return false; }, &stopped));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(found, -1);
}

// Blocks alternate between the caller's thread and a helper: in every
// block, the matches come in order, a stop between blocks or at a match
// ends the scan right there, and a read that comes up short is an error,
// whichever thread read it.
TEST_F(RecordSearchTest, EveryBlockInOrderWhicheverThreadReadIt) {
  constexpr int kPer = 65'536, kBlocks = 7;
  std::vector<int> hits;
  for (int b = 0; b < kBlocks; ++b)
    for (int at : {0, 17, kPer - 1}) hits.push_back(b * kPer + at);
  Make(kBlocks * kPer, hits);
  const std::vector<int64_t> all(hits.begin(), hits.end());
  std::vector<int64_t> seen;
  int stop_at = -1;
  SearchScan scan{0,
                  kBlocks * kPer,
                  [&](int64_t r, const unsigned char*) {
                    seen.push_back(r);
                    return r != stop_at;
                  },
                  {}};
  ASSERT_FALSE(Scan_For_Text(file_, kSmallFields, "hit", scan));
  EXPECT_EQ(seen, all);
  for (int blocks = 1; blocks < kBlocks; ++blocks) {
    SCOPED_TRACE("stopped after block " + std::to_string(blocks));
    seen.clear();
    int between = 0;
    scan.Between_Blocks = [&] { return ++between < blocks; };
    bool stopped = false;
    ASSERT_FALSE(Scan_For_Text(file_, kSmallFields, "hit", scan, &stopped));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(seen, std::vector<int64_t>(all.begin(), all.begin() + 3 * blocks));
  }
  scan.Between_Blocks = {};
  for (std::size_t i = 1; i < all.size(); i += 2) {
    SCOPED_TRACE("stopped at " + std::to_string(all[i]));
    seen.clear();
    stop_at = static_cast<int>(all[i]);
    ASSERT_FALSE(Scan_For_Text(file_, kSmallFields, "hit", scan));
    EXPECT_EQ(seen, std::vector<int64_t>(all.begin(), all.begin() + static_cast<long>(i) + 1));
  }
  // Past the file's end in the last block (the helper's) or in the one
  // before (the caller's).
  stop_at = -1;
  for (int64_t end : {int64_t{kBlocks * kPer + 5}, int64_t{(kBlocks - 1) * kPer + 5}}) {
    ASSERT_FALSE(file_.Close());
    Make(static_cast<int>(end) - 10, {1});
    seen.clear();
    scan.End = end;
    FileError e = Scan_For_Text(file_, kSmallFields, "hit", scan);
    EXPECT_TRUE(e) << "end " << end;
    EXPECT_EQ(seen, std::vector<int64_t>{1});
  }
}

// Past 2^31 records (a sparse file of 32 GB: only the records written take
// room): the count, a read, a write at a record number and an append, and
// the find going on from there, in 64 bits on a 32-bit system too. Skipped
// where the disk will not hold a file that large even sparsely.
TEST_F(RecordSearchTest, PastTwoToThe31RecordsCountsWritesAndFinds) {
  constexpr int64_t k31 = int64_t{1} << 31, kCount = k31 + 5;
  constexpr int64_t kSize = sizeof(Small);
  Make(0, {});
  ASSERT_FALSE(file_.Close());
  {
    platform::dos::File f;
    ASSERT_EQ(platform::dos::Open_Shared("SMALL.DAT", f), 0);
    if (int e = platform::dos::Truncate(f, kCount * kSize))
      GTEST_SKIP() << "no file of " << kCount * kSize << " bytes here: " << std::strerror(e);
    struct stat st {};
    ASSERT_EQ(::fstat(f.Fd(), &st), 0);
    if (st.st_blocks * 512 > (int64_t{64} << 20)) {
      (void)platform::dos::Truncate(f, 0);
      GTEST_SKIP() << "the disk does not keep files sparse";
    }
  }
  ASSERT_FALSE(file_.Open());
  EXPECT_EQ(file_.Record_Count(), kCount);
  auto named = [](const std::string& name) {
    Small r{};
    std::memset(&r, 'h', sizeof r);
    r.Name.Assign(name);
    return r;
  };
  // Just below 2^31, just above, and the last two: one written over, one appended.
  const std::pair<int64_t, const char*> written[] = {
      {k31 - 1, "BelowHit"}, {k31 + 1, "AboveHit"}, {kCount - 1, "EndHit"}};
  for (const auto& [at, name] : written) {
    ASSERT_FALSE(file_.Seek(at));
    const Small r = named(name);
    ASSERT_FALSE(file_.Write_Record(&r));
  }
  int64_t appended = 0;
  const Small last = named("LastHit");
  ASSERT_FALSE(file_.Append_Record(&last, appended));
  EXPECT_EQ(appended, kCount);
  EXPECT_EQ(file_.Record_Count(), kCount + 1);
  // On disk where 64-bit arithmetic puts them.
  std::ifstream raw("SMALL.DAT", std::ios::binary);
  raw.seekg(static_cast<std::streamoff>((k31 + 1) * kSize));
  std::string bytes(kSize, '\0');
  raw.read(bytes.data(), kSize);
  EXPECT_EQ(bytes.substr(0, 9),
            "\x08"
            "AboveHit");
  Small back{};
  ASSERT_FALSE(file_.Read_Records_At(kCount, &back, 1));
  EXPECT_EQ(std::string(back.Name.View()), "LastHit");
  // The find from just before 2^31, one match after the other (never round
  // to record 0: that would read 32 GB of holes).
  EXPECT_EQ(Next("hit", k31 - 2), k31 - 1);
  EXPECT_EQ(Next("hit", k31 - 1), k31 + 1);
  EXPECT_EQ(Next("hit", k31 + 1), kCount - 1);
  EXPECT_EQ(Next("lasthit", k31), kCount);
  std::vector<int64_t> seen;
  SearchScan scan{k31 - 3,
                  kCount + 1,
                  [&](int64_t r, const unsigned char*) {
                    seen.push_back(r);
                    return true;
                  },
                  {}};
  ASSERT_FALSE(Scan_For_Text(file_, kSmallFields, "HIT", scan));
  EXPECT_EQ(seen, (std::vector<int64_t>{k31 - 1, k31 + 1, kCount - 1, kCount}));
  ASSERT_FALSE(file_.Close());
}

TEST_F(RecordSearchTest, AnEmptyFileHoldsNothing) {
  Make(0, {});
  EXPECT_EQ(Next("R", -1), -1);
  EXPECT_EQ(Next("R", 5), -1);
}

// Blocks in memory. Records with two texts: A (capacity 20) first, then B,
// then bytes that are not looked in. The small layout's 61 bytes make
// records fall differently on vector boundaries and B follows A directly;
// the others make the filters take more vectors per record (up to more than
// they unroll).
struct Layout {
  std::size_t size, b_offset, b_capacity;
  std::vector<SearchField> Fields() const { return {{0, 20}, {b_offset, b_capacity}}; }
};
constexpr Layout kSmall{61, 21, 30}, kMedium{130, 60, 60}, kWide{600, 300, 255};
using Kernel = BlockSearch::Kernel;

// The plain loop, every vector target this machine (or qemu) runs, and
// the one chosen by itself.
std::vector<Kernel> Kernels() {
  std::vector<Kernel> out = BlockSearch::Kernels();
  out.push_back(BlockSearch::kAuto);
  return out;
}

struct Record {
  Record(uint8_t a_length, std::string a, uint8_t b_length = 0, std::string b = "",
         std::string rest = "")
      : a_length(a_length), a(std::move(a)), b_length(b_length), b(std::move(b)), rest(rest) {}
  uint8_t a_length;
  std::string a;  // bytes after A's length byte
  uint8_t b_length;
  std::string b;
  std::string rest;  // bytes after B's capacity
};

// `count` records that hold nothing (their bytes past the lengths hold
// `filler`, which must never be matched), and `r` at `at`.
std::string Block(const Layout& l, std::size_t count, const std::string& filler, std::size_t at,
                  const Record& r) {
  std::string block;
  for (std::size_t i = 0; i < count; ++i) {
    std::string rec(l.size, '\0');
    for (std::size_t j = 0; j < l.size; ++j) rec[j] = filler[j % filler.size()];
    rec[0] = 0;
    rec[l.b_offset] = 0;
    if (i == at) {
      rec[0] = static_cast<char>(r.a_length);
      rec.replace(1, r.a.size(), r.a);
      rec[l.b_offset] = static_cast<char>(r.b_length);
      rec.replace(l.b_offset + 1, r.b.size(), r.b);
      rec.replace(l.b_offset + 1 + l.b_capacity, r.rest.size(), r.rest);
    }
    block += rec;
  }
  return block;
}

std::size_t First(const Layout& l, Kernel kernel, const std::string& block, std::string_view needle,
                  std::size_t from = 0) {
  const std::vector<SearchField> fields = l.Fields();
  BlockSearch search(fields, l.size, needle, kernel);
  // Exactly the block's bytes, so that a read past its end shows up under ASan.
  std::vector<unsigned char> bytes(block.begin(), block.end());
  return search.First_Match(bytes.data(), bytes.size() / l.size, from);
}

std::string Trace(Kernel kernel, std::size_t record) {
  return "kernel " + BlockSearch::Kernel_Name(kernel) + ", record " + std::to_string(record);
}

TEST(BlockSearchTest, EachFilterFindsWhatTheFieldsHoldAndNothingElse) {
  const std::string k20(20, 'k'), k30(30, 'k');
  struct Case {
    const char* what;
    Record record;
    std::string needle;
    bool found;
  } cases[] = {
      {"case ignored", {3, "aBc"}, "AbC", true},
      {"in B", {0, "", 5, "xyzzy"}, "ZZ", true},
      {"one byte", {1, "q"}, "Q", true},
      {"two bytes at B's very end", {0, "", 30, k30.substr(2) + "qz"}, "qz", true},
      {"at the end of a full A", {20, k20.substr(5) + "Quirk"}, "quirk", true},
      {"A's text is over where its length says", {4, "abcdef"}, "cde", false},
      {"A then B's length byte is no match", {20, k20.substr(1) + "a", 2, "bc"}, "a\2bc", false},
      {"from a full A over a damaged length byte into B",
       {20, k20.substr(2) + "ab", 'c', "d" + k30.substr(1)},
       "abcd",
       false},
      {"a damaged length byte counts as the capacity", {200, k20.substr(3) + "end"}, "kend", true},
      {"never past the capacity", {200, k20.substr(3) + "end", 0, "more"}, "endmore", false},
      {"longer than A but fits B", {20, k20, 25, std::string(25, 'k')}, std::string(21, 'K'), true},
      {"longer than A: never in A", {20, k20}, std::string(21, 'k'), false},
      {"longer than every field", {20, k20, 30, k30}, std::string(31, 'k'), false},
      {"'@' is no '`'", {2, "`x"}, "@x", false},
      {"'`' is no '@'", {2, "@x"}, "`x", false},
      {"'[' is no '{'", {2, "[x"}, "{X", false},
      {"'@' is '@'", {3, "a@x"}, "A@X", true},
      {"0x80 is no 0xa0", {2, "\x80\x80"}, "\xa0\xa0", false},
      {"0xc1 is no 'a'", {2, "\xc1\xc2"}, "ab", false},
      {"0xe1 is no 0xc1", {2, "\xe1\xe2"}, "\xc1\xc2", false},
      {"0x80 is 0x80", {3, "z\x80\x81"}, "Z\x80\x81", true},
      {"digits", {5, "12-34"}, "2-3", true},
      {"common letters: the third byte is no match", {8, "the vale"}, "the tale", false},
      {"common letters in B", {0, "", 12, "at the tale."}, "THE TALE", true},
      {"common letters and spaces", {9, "no one on"}, "e on", true},
      {"not in the bytes after the fields", {0, "", 0, "", "match"}, "match", false},
  };
  for (Kernel kernel : Kernels()) {
    for (const Case& c : cases) {
      // The filler puts the needle everywhere the search must not look.
      for (std::size_t at : {std::size_t{0}, std::size_t{17}, std::size_t{39}}) {
        std::string block = Block(kSmall, 40, c.needle + "#", at, c.record);
        SCOPED_TRACE(std::string(c.what) + ", " + Trace(kernel, at));
        EXPECT_EQ(First(kSmall, kernel, block, c.needle), c.found ? at : 40);
        EXPECT_EQ(First(kSmall, kernel, block, c.needle, at + 1), 40u);
      }
    }
  }
}

// The needle at every place in each field, so that it meets every vector
// boundary: found when the length covers it, not when it stops one short.
TEST(BlockSearchTest, EveryPlaceInAFieldAcrossVectorBoundaries) {
  for (const Layout& l : {kSmall, kMedium, kWide}) {
    for (Kernel kernel : Kernels()) {
      // Lengths 3, 24 and 43 make the last place a match can start the first
      // byte of a vector in one of the layouts. Rare letters take a filter of
      // two bytes, common ones (and spaces) one of three.
      for (std::size_t n : {1, 2, 3, 5, 24, 43})
        for (const char* source : {"qUiRkily-Long-Needle-With-Many-Bytes-In-It-And-More",
                                   "tHe rAte at noon on the sea near a tent at three on"}) {
          const std::string needle = std::string(source).substr(0, n);
          for (int field = 0; field < 2; ++field) {
            const std::size_t capacity = field == 0 ? 20 : l.b_capacity;
            for (std::size_t start = 0; start + needle.size() <= capacity; ++start) {
              for (bool covered : {true, false}) {
                // Both texts full of text, so that only the length decides.
                std::string text = std::string(start, 'k') + needle + std::string(capacity, 'k');
                text.resize(capacity);
                const auto length = static_cast<uint8_t>(start + needle.size() - !covered);
                const std::string full_a(20, 'k'), full_b(l.b_capacity, 'k');
                const Record r =
                    field == 0 ? Record(length, text, static_cast<uint8_t>(l.b_capacity), full_b)
                               : Record(20, full_a, length, text);
                for (std::size_t at : {std::size_t{1}, std::size_t{7}}) {
                  SCOPED_TRACE(needle + " at " + std::to_string(start) + " of " +
                               std::to_string(capacity) + ", size " + std::to_string(l.size) +
                               ", " + Trace(kernel, at) + (covered ? "" : ", one short"));
                  EXPECT_EQ(First(l, kernel, Block(l, 8, "#", at, r), needle), covered ? at : 8);
                }
              }
            }
          }
        }
    }
  }
}

// Random records (damaged lengths, both cases, bytes that look alike when
// folded wrongly) against a plain search of the folded texts.
TEST(BlockSearchTest, EachFilterAgreesWithAPlainSearch) {
  const std::string alphabet = "aAbBzZ@`[{ \x80\xa0\xc1\xe1";
  std::mt19937 random(1994);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (const Layout& l : {kSmall, kMedium, kWide}) {
    const std::vector<SearchField> fields = l.Fields();
    for (int round = 0; round < 200; ++round) {
      std::string block(40 * l.size, '\0');
      for (char& c : block) c = alphabet[pick(alphabet.size())];
      for (std::size_t r = 0; r < 40; ++r)
        for (const SearchField& f : fields)  // a quarter of them damaged
          block[r * l.size + f.Offset] = static_cast<char>(
              pick(4) == 0 ? f.Capacity + pick(256 - f.Capacity) : pick(f.Capacity + 1));
      std::string needle;
      for (std::size_t n = 1 + pick(5); n > 0; --n) needle += alphabet[pick(alphabet.size())];
      const std::string folded = Fold_Case(needle);
      std::size_t expected = 40;
      for (std::size_t r = 0; r < 40 && expected == 40; ++r)
        for (const SearchField& f : fields) {
          const std::size_t at = r * l.size + f.Offset;
          const std::size_t length =
              std::min<std::size_t>(static_cast<uint8_t>(block[at]), f.Capacity);
          if (Fold_Case(block.substr(at + 1, length)).find(folded) != std::string::npos)
            expected = r;
        }
      for (Kernel kernel : Kernels())
        EXPECT_EQ(First(l, kernel, block, needle), expected)
            << "size " << l.size << ", round " << round << ", kernel "
            << BlockSearch::Kernel_Name(kernel);
    }
  }
}

}  // namespace
