#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "../../tools/sample_data.h"
#include "platform/pc.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort.h"
#include "puzzles/sort_engine.h"
#include "support/list_insertion.h"
#include "support/machine.h"
#include "support/puzzles.h"
#include "tui/windows.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Field;
using testing_support::FolderTest;
using testing_support::KeyScreens;
using testing_support::List_Insertion_Sort;
using testing_support::Puzzle;

constexpr SortKey kKeys[] = {SortKey::Title, SortKey::Type, SortKey::Author, SortKey::Date};

// Records made to trip a sort: long shared prefixes, ties, bytes above 127,
// zero bytes inside a key, length bytes beyond the capacity.
std::string Awkward_File(std::size_t n, uint64_t seed) {
  sample::Random rnd(seed);
  std::string file = sample::Puzzle_Bytes(n, seed);
  const std::string stems[] = {"",
                               "A",
                               "AB",
                               "ABCDEFGH",
                               "ABCDEFGHI",
                               "ABCDEFGHIJ",
                               "abcdefgh",
                               "ABCDEFGH\x01",
                               std::string("ABC\0EFGH", 8),
                               "\xE9t\xE9",
                               " ",
                               std::string("A\0", 2),
                               std::string("AB\0\0", 4)};
  for (std::size_t i = 0; i < n; ++i) {
    char* r = file.data() + i * 126;
    const int fields[][2] = {{0, 20}, {21, 50}, {72, 35}, {108, 8}};
    for (auto [at, cap] : fields) {
      switch (rnd.Below(5)) {
        case 0: {  // a stem, maybe with a tail
          std::string s = stems[rnd.Below(std::size(stems))];
          if (rnd.Chance(50)) s += static_cast<char>('A' + rnd.Below(3));
          s = s.substr(0, cap);
          r[at] = static_cast<char>(s.size());
          std::memcpy(r + at + 1, s.data(), s.size());
          break;
        }
        case 1:  // a length byte no writer of ours would leave
          if (rnd.Chance(30)) r[at] = static_cast<char>(cap + 1 + rnd.Below(255 - cap));
          break;
        default:
          break;
      }
    }
  }
  return file;
}

class SortTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    KeyScreens::Start();
  }
  void Sort(SortKey key) {
    auto before = Snapshot();
    Sort_Puzzle_File(key);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Window_Count(), 0);
    EXPECT_EQ(machine().Remaining(), 0u);
    EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
  }
  std::vector<std::string> Titles_Now() {
    std::string f = Read_File("PUZZLES.FIL");
    std::vector<std::string> t;
    for (std::size_t i = 0; i < f.size() / 126; ++i) t.push_back(Field(f, i, 21, 50));
    return t;
  }
  void Titles_File(std::vector<std::string> titles) {
    std::string f;
    for (const auto& t : titles) f += Puzzle("PHRASE", t, "me");
    Write_File("PUZZLES.FIL", f);
  }
};

using TitleList = std::vector<std::string>;

TEST_F(SortTest, KeysCompareAsUnsignedBytesCaseSensitiveShorterFirst) {
  struct Case {
    TitleList in, out;
  } cases[] = {
      {{"apple", "Banana"}, {"Banana", "apple"}},
      {{"ABC", "AB"}, {"AB", "ABC"}},
      {{"B", "", "A"}, {"", "A", "B"}},
      {{"a", "Z", " ", "0", "\x80"}, {" ", "0", "Z", "a", "\x80"}},
      {{"ABCDEFGHJ", "ABCDEFGHI", "ABCDEFGH"}, {"ABCDEFGH", "ABCDEFGHI", "ABCDEFGHJ"}},
  };
  for (const auto& c : cases) {
    Titles_File(c.in);
    Sort(SortKey::Title);
    EXPECT_EQ(Titles_Now(), c.out);
  }
}

TEST_F(SortTest, EqualKeysEndInReverseAndASecondSortReversesThemAgain) {
  std::string r1 = Puzzle("PHRASE", "SAME", "one"), r2 = Puzzle("PHRASE", "SAME", "two"),
              r3 = Puzzle("PHRASE", "SAME", "three"), a = Puzzle("PHRASE", "AAA", "x");
  Write_File("PUZZLES.FIL", r1 + r2 + a + r3);
  Sort(SortKey::Title);
  EXPECT_EQ(Read_File("PUZZLES.FIL"), a + r3 + r2 + r1);
  Sort(SortKey::Title);
  EXPECT_EQ(Read_File("PUZZLES.FIL"), a + r1 + r2 + r3);
}

TEST_F(SortTest, EachKeySortsByItsOwnField) {
  std::string p = Puzzle("THING", "MOON", " Unknown Author", "02-01-94", "1"),
              q = Puzzle("PLACE", "ZOO", "Anna", "01-15-95", "2"),
              r = Puzzle("PERSON", "BELL", "", "12-01-93", "3");
  struct Case {
    SortKey key;
    std::string out;
  } cases[] = {{SortKey::Title, r + p + q},
               {SortKey::Type, r + q + p},
               {SortKey::Author, r + p + q},
               {SortKey::Date, q + p + r}};
  for (const auto& c : cases) {
    Write_File("PUZZLES.FIL", p + q + r);
    Sort(c.key);
    EXPECT_EQ(Read_File("PUZZLES.FIL"), c.out) << static_cast<int>(c.key);
  }
}

TEST_F(SortTest, SameBytesAsTheListInsertionOnRandomFiles) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    const std::string file =
        seed == 1 ? sample::Puzzle_Bytes(3000, seed) : Awkward_File(2500 + seed, seed);
    for (SortKey key : kKeys) {
      Write_File("PUZZLES.FIL", file);
      Sort(key);
      ASSERT_TRUE(Read_File("PUZZLES.FIL") == List_Insertion_Sort(file, key))
          << "seed " << seed << " key " << static_cast<int>(key);
    }
  }
}

// Nearly every key the same for its first 30 bytes, so the sort's runs are
// as large as the file.
TEST_F(SortTest, SameBytesAsTheListInsertionWhenNearlyEveryKeyBeginsAlike) {
  sample::Random rnd(77);
  std::string file;
  const std::string stem = "WHISTLING THE COMPASS AT THE DOCKS";
  for (int i = 0; i < 3000; ++i) {
    std::string tail;
    for (uint32_t k = rnd.Below(12); k > 0; --k) tail += static_cast<char>('A' + rnd.Below(3));
    std::string text = rnd.Chance(90) ? stem.substr(0, 30 + rnd.Below(5)) + tail : tail;
    file += Puzzle(text.substr(0, 20), text, text.substr(0, 35), text.substr(0, 8));
  }
  for (SortKey key : kKeys) {
    Write_File("PUZZLES.FIL", file);
    Sort(key);
    ASSERT_TRUE(Read_File("PUZZLES.FIL") == List_Insertion_Sort(file, key))
        << static_cast<int>(key);
  }
}

// The list insertion's order got another way, fast enough for large files:
// a stable sort of the records read back to front.
std::string Stable_Sort_Backwards(const std::string& file, SortKey key) {
  std::size_t n = file.size() / 126;
  auto record = [&](std::size_t i) {
    PuzzleRecord r;
    std::memcpy(&r, file.data() + i * 126, 126);
    return r;
  };
  std::vector<std::pair<std::string, std::size_t>> keyed;
  for (std::size_t i = n; i-- > 0;) keyed.emplace_back(Sort_Key_Text(record(i), key), i);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return Compare_Text(a.first, b.first) < 0; });
  std::string out;
  for (const auto& k : keyed) out.append(file, k.second * 126, 126);
  return out + file.substr(n * 126);
}

// Large enough for the sort's helper threads, and for buckets of keys
// alike in their first bytes too large to sort in one piece.
TEST_F(SortTest, LargeFilesEndInTheListInsertionsOrder) {
  const std::string small = Awkward_File(3000, 8);
  ASSERT_EQ(Stable_Sort_Backwards(small, SortKey::Title),
            List_Insertion_Sort(small, SortKey::Title));
  for (uint64_t seed : {4u, 5u}) {
    const std::string file =
        seed == 4 ? sample::Puzzle_Bytes(120000, seed) : Awkward_File(90000, seed);
    for (SortKey key : kKeys) {
      Write_File("PUZZLES.FIL", file);
      Sort(key);
      ASSERT_TRUE(Read_File("PUZZLES.FIL") == Stable_Sort_Backwards(file, key))
          << "seed " << seed << " key " << static_cast<int>(key);
    }
  }
}

// A file already nearly in order is rewritten only where it changes, and
// the records moved into those places are read back from the journal once
// the file is overwritten under them: records swapped far apart, a few
// added at the end, the last moved to the front.
TEST_F(SortTest, AFileNearlyInOrderGetsTheSameBytes) {
  const std::string in_order =
      Stable_Sort_Backwards(sample::Puzzle_Bytes(40000, 12), SortKey::Author);
  auto record = [&](const std::string& f, std::size_t i) { return f.substr(i * 126, 126); };
  std::string swapped = in_order;
  swapped.replace(100 * 126, 126, record(in_order, 39000));
  swapped.replace(39000 * 126, 126, record(in_order, 100));
  const std::string added = in_order + sample::Puzzle_Bytes(30, 13);
  const std::string last_first =
      record(in_order, 39999) + in_order.substr(0, in_order.size() - 126);
  const std::pair<const char*, const std::string*> cases[] = {
      {"swapped", &swapped}, {"added", &added}, {"last first", &last_first}};
  for (const auto& [name, file] : cases) {
    Write_File("PUZZLES.FIL", *file);
    Sort(SortKey::Author);
    ASSERT_TRUE(Read_File("PUZZLES.FIL") == Stable_Sort_Backwards(*file, SortKey::Author)) << name;
  }
}

// Buckets far larger than a run sorted in one piece, split byte by byte:
// keys ending where others go on with a byte 255 or a zero byte, and one
// bucket holding nearly the whole file.
TEST_F(SortTest, LargeBucketsSplitByteByByteKeepTheOrder) {
  const std::string tails[] = {"",  "\xFF",     "\xFF\xFF", std::string(1, '\0'),
                               "A", "\xFE\xFF", "B\xFF"};
  struct Case {
    const char* name;
    uint32_t in_bucket;  // percent of the records in the one large bucket
    bool ended;          // some keys end where others go on
  };
  for (const Case& c : {Case{"nearly all", 95, true}, Case{"ended and 255", 40, true},
                        Case{"255, none ended", 40, false}}) {
    sample::Random rnd(c.in_bucket + c.ended);
    std::string file;
    for (int i = 0; i < 6000; ++i) {
      std::string text = "ZQZQ";
      if (rnd.Chance(c.in_bucket)) {
        text = "ABCDEFGHIJ";
        if (!c.ended) text += tails[1 + rnd.Below(std::size(tails) - 1)];
        for (uint32_t k = rnd.Below(4); k > 0; --k) text += tails[rnd.Below(std::size(tails))];
      } else {
        for (uint32_t k = 1 + rnd.Below(6); k > 0; --k)
          text += static_cast<char>('A' + rnd.Below(26));
      }
      file += Puzzle("PHRASE", text.substr(0, 50), "me");
    }
    Write_File("PUZZLES.FIL", file);
    Sort(SortKey::Title);
    ASSERT_TRUE(Read_File("PUZZLES.FIL") == Stable_Sort_Backwards(file, SortKey::Title)) << c.name;
  }
}

// A run of a few keys many times over, sorted in one piece, whose keys
// agree for whole levels of bytes and end at their edges or just past.
TEST_F(SortTest, RunsOfFewKeysManyTimesOverKeepTheOrder) {
  sample::Random rnd(31);
  const std::string first = "WHISTLING IN THE ";  // 17 bytes
  const std::string middles[] = {"COUNTY FAIR AT ", "COUNTY FAIR AS "};
  const std::string lasts[] = {"THE OLD MILL ON", "THE OLD MILL IN"};
  const std::string tails[] = {"", "A", "B", "AB", std::string(1, '\0')};
  std::string file;
  for (int i = 0; i < 60000; ++i) {
    std::string text;
    if (rnd.Below(40) == 0) {
      text = first + middles[rnd.Below(2)];
      if (!rnd.Chance(5)) text += lasts[rnd.Below(2)] + tails[rnd.Below(std::size(tails))];
    } else {
      for (uint32_t k = 1 + rnd.Below(8); k > 0; --k)
        text += static_cast<char>('A' + rnd.Below(26));
    }
    file += Puzzle("PHRASE", text, "me");
  }
  Write_File("PUZZLES.FIL", file);
  Sort(SortKey::Title);
  ASSERT_TRUE(Read_File("PUZZLES.FIL") == Stable_Sort_Backwards(file, SortKey::Title));
}

TEST_F(SortTest, EmptyAndOneRecordFilesAreLeftAlone) {
  for (const std::string& file : {std::string(), Puzzle("PHRASE", "ONE", "me")}) {
    Write_File("PUZZLES.FIL", file);
    struct stat before;
    ASSERT_EQ(::stat("PUZZLES.FIL", &before), 0);
    Sort(SortKey::Title);
    struct stat after;
    ASSERT_EQ(::stat("PUZZLES.FIL", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not even rewritten
    EXPECT_EQ(Read_File("PUZZLES.FIL"), file);
  }
}

TEST_F(SortTest, APuzzleCutShortStaysAtTheEnd) {
  std::string b = Puzzle("PHRASE", "B", "x"), a = Puzzle("PHRASE", "A", "y");
  Write_File("PUZZLES.FIL", b + a + "tail");
  machine().Key(13);
  Sort(SortKey::Title);
  EXPECT_EQ(Read_File("PUZZLES.FIL"), a + b + "tail");
  EXPECT_TRUE(KeyScreens::Seen("PUZZLES.FIL ends in a puzzle cut short (4 bytes)."));
}

TEST_F(SortTest, AMissingFileIsReportedAndNothingIsMade) {
  machine().Key(13);
  Sort(SortKey::Author);
  EXPECT_TRUE(KeyScreens::Seen(" Puzzle File not Found !"));
  EXPECT_TRUE(KeyScreens::Seen(" Sort by Author "));
  EXPECT_FALSE(fs::exists("PUZZLES.FIL"));
}

TEST_F(SortTest, TooLittleMemoryIsReportedAndTheFileIsUnchanged) {
  const std::string file = sample::Puzzle_Bytes(100, 9);
  Write_File("PUZZLES.FIL", file);
  platform::Set_Memory_Limit(100 * 126);
  machine().Key(13);
  Sort(SortKey::Title);
  platform::Set_Memory_Limit(std::nullopt);
  EXPECT_EQ(Read_File("PUZZLES.FIL"), file);
  EXPECT_TRUE(KeyScreens::Seen("Not enough memory to hold the whole file"));
  EXPECT_TRUE(KeyScreens::Seen("PUZZLES.FIL is unchanged."));
}

// On a 32-bit system a file whose bytes just pass 2^32 (sparse: it takes no
// room) cannot be held: not enough memory, and nothing changed. Its size
// in bytes would otherwise wrap around to a block of 122 bytes, into which
// the file is then read. A 64-bit system would sort it for real.
TEST_F(SortTest, AFileBeyondA32BitAddressSpaceIsNotEnoughMemory) {
  if (sizeof(void*) > 4) GTEST_SKIP() << "for 32-bit systems";
  const std::string head = sample::Puzzle_Bytes(3, 9);
  Write_File("PUZZLES.FIL", head);
  constexpr int64_t kCount = (int64_t{1} << 32) / 126 + 1;
  const int64_t length = kCount * 126;
  if (::truncate("PUZZLES.FIL", static_cast<off_t>(length)) != 0)
    GTEST_SKIP() << "no file of " << length << " bytes here: " << std::strerror(errno);
  struct stat st {};
  ASSERT_EQ(::stat("PUZZLES.FIL", &st), 0);
  if (st.st_blocks * 512 > (int64_t{64} << 20)) {
    ASSERT_EQ(::truncate("PUZZLES.FIL", 0), 0);
    GTEST_SKIP() << "the disk does not keep files sparse";
  }
  PuzzleFile file(kPuzzleFileNames);
  ASSERT_FALSE(file.Open());
  EXPECT_EQ(file.Record_Count(), kCount);
  FileError e = Sort_Puzzles(file, SortKey::Title);
  EXPECT_EQ(e.Reason, "Not enough memory to hold the whole file");
  EXPECT_EQ(e.Outcome, "PUZZLES.FIL is unchanged.");
  ASSERT_FALSE(file.Close());
  ASSERT_EQ(::stat("PUZZLES.FIL", &st), 0);
  EXPECT_EQ(st.st_size, length);
  std::ifstream in("PUZZLES.FIL", std::ios::binary);
  std::string now(head.size(), '\0');
  in.read(now.data(), static_cast<std::streamsize>(now.size()));
  EXPECT_EQ(now, head);
  EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
  ASSERT_EQ(::truncate("PUZZLES.FIL", 0), 0);
}

TEST_F(SortTest, TheSortWindowForEachPick) {
  struct Case {
    int k;
    const char* title;
    const char* message;
    SortKey key;
  } cases[] = {{1, " Sort by Title ", "Sort Puzzle File by Puzzle Title", SortKey::Title},
               {2, " Sort by Type ", "Sort Puzzle File by Puzzle Type", SortKey::Type},
               {3, " Sort by Author ", "Sort Puzzle File by Author Name", SortKey::Author},
               {4, " Sort by Date ", "Sort Puzzle File by Puzzle Date", SortKey::Date}};
  const std::string file = sample::Puzzle_Bytes(50, 4);
  for (const auto& c : cases) {
    Write_File("PUZZLES.FIL", file);
    auto& presents = testing_support::Record_Presents(machine_);
    auto before = Snapshot();
    Sort_Puzzle_Window(c.k);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Read_File("PUZZLES.FIL"), List_Insertion_Sort(file, c.key));
    ASSERT_FALSE(presents.Screens.empty());
    const auto& screen = presents.Screens.front();
    std::string title = c.title;
    EXPECT_EQ(screen[15].substr(68 - title.size() - 1, title.size()), title);
    EXPECT_EQ(screen[17].substr(40 - std::strlen(c.message) / 2 - 1, std::strlen(c.message)),
              c.message);
    // The way back, since the sort's journal is kept as the undo record.
    EXPECT_NE(screen[18].find("To undo it: krovnest undo puzzles"), std::string::npos)
        << screen[18];
    EXPECT_EQ(static_cast<uint8_t>(screen[15][11]), 201);  // double border from column 12
    EXPECT_EQ(Attr_At(40, 18), 0x07);                      // gone again
  }
}

}  // namespace

namespace {

// The records the engine sorts may be a mapping of a file that a program
// which does not lock writes meanwhile: keys change between two reads of
// them. The engine must still hand out every record once, never reading or
// writing past its own memory (the sanitizer build would tell).
TEST(SortEngineTest, KeysChangingUnderTheSortStillHandOutEveryRecordOnce) {
  const std::size_t n = 90000;
  for (SortKey key : kKeys) {
    std::string file = Awkward_File(n, 21);
    // Each record tagged where no key lies, to see each comes out once.
    constexpr std::size_t kTag = offsetof(PuzzleRecord, PuzzleTime) + 1;
    for (uint32_t i = 0; i < n; ++i) std::memcpy(&file[i * sizeof(PuzzleRecord) + kTag], &i, 4);
    auto* records = reinterpret_cast<PuzzleRecord*>(file.data());
    SortEngine engine(records, n, key);
    ASSERT_TRUE(engine.Allocate());
    engine.Take_All_Keys();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      const KeyField field = Key_Field(key);
      sample::Random rnd(7);
      // Relaxed byte stores: what another process writing the file does.
      while (!stop.load(std::memory_order_relaxed)) {
        char* f =
            file.data() + rnd.Below(static_cast<uint32_t>(n)) * sizeof(PuzzleRecord) + field.Offset;
        const std::size_t at = rnd.Below(static_cast<uint32_t>(field.Capacity + 1));
        std::atomic_ref<char>(f[at]).store(static_cast<char>(rnd.Below(256)),
                                           std::memory_order_relaxed);
      }
    });
    engine.Sort_Prefixes();
    std::vector<int> seen(n, 0);
    std::size_t bytes = 0;
    FileError e = engine.Write_In_Order([&](const void* data, std::size_t b) {
      const char* p = static_cast<const char*>(data);
      for (std::size_t at = 0; at + sizeof(PuzzleRecord) <= b; at += sizeof(PuzzleRecord)) {
        uint32_t tag;
        std::memcpy(&tag, p + at + kTag, 4);
        if (tag < n) ++seen[tag];
      }
      bytes += b;
      return FileError{};
    });
    stop = true;
    writer.join();
    EXPECT_FALSE(e);
    EXPECT_EQ(bytes, n * sizeof(PuzzleRecord)) << static_cast<int>(key);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(n))
        << "records lost or doubled, key " << static_cast<int>(key);
  }
}

}  // namespace
