#include "common/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/journal.h"
#include "common/short_string.h"
#include "platform/dosfile.h"
#include "puzzles/puzzle_file.h"
#include "support/machine.h"
#include "support/puzzles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::FolderTest;
using testing_support::Puzzle;

std::string Record_Bytes(const PuzzleRecord& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

TEST(ShortStringTest, NeverTrustsALengthAboveItsCapacity) {
  ShortString<8> s;
  std::memset(&s, 'x', sizeof s);
  s.Length = 200;
  EXPECT_EQ(s.View(), std::string(8, 'x'));
  s.Cut_To_Capacity();
  EXPECT_EQ(s.Length, 8);
  s.Assign("ab");
  EXPECT_EQ(s.View(), "ab");
  EXPECT_EQ(s.Text[2], 'x');  // what lies after the text is left alone
  s.Assign("0123456789");
  EXPECT_EQ(s.View(), "01234567");
}

TEST(ShortStringTest, CompareTextIsUnsignedAndShorterIsSmaller) {
  struct Case {
    std::string a, b;
    int result;
  } cases[] = {{"Banana", "apple", -1}, {"AB", "ABC", -1}, {"", "A", -1},
               {"abc", "abc", 0},       {" x", "0", -1},   {"\x80", "z", 1},
               {"A\0"s, "A", 1},        {"", "", 0},       {"\xFF", "\xFE\xFF", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Compare_Text(c.a, c.b), c.result) << c.a << " / " << c.b;
    EXPECT_EQ(Compare_Text(c.b, c.a), -c.result) << c.a << " / " << c.b;
  }
}

class RecordFileTest : public FolderTest {
 protected:
  const std::string full_ = Puzzle(std::string(20, 'T'), std::string(50, 'X'), std::string(35, 'B'),
                                   "12-31-99", "23:59:59");
};

TEST_F(RecordFileTest, FieldsAtFullCapacityReadBackWhole) {
  Write_File("PUZZLES.FIL", full_ + Puzzle("PHRASE", "A", "", "", ""));
  PuzzleFile f(kPuzzleFileNames);
  ASSERT_FALSE(f.Open());
  PuzzleRecord r;
  ASSERT_FALSE(f.Read_Next(r));
  EXPECT_EQ(r.PuzzleType.View(), std::string(20, 'T'));
  EXPECT_EQ(r.PuzzleText.View(), std::string(50, 'X'));
  EXPECT_EQ(r.PuzzleBy.View(), std::string(35, 'B'));
  EXPECT_EQ(r.PuzzleDate.View(), "12-31-99");
  EXPECT_EQ(r.PuzzleTime.View(), "23:59:59");
  EXPECT_EQ(Record_Bytes(r), full_);
  ASSERT_FALSE(f.Read_Next(r));
  EXPECT_EQ(r.PuzzleType.View(), "PHRASE");
  EXPECT_TRUE(r.PuzzleBy.Empty());
  EXPECT_TRUE(f.End_Of_File());
}

TEST_F(RecordFileTest, StoringCutsToTheFieldsCapacity) {
  PuzzleRecord r{};
  r.PuzzleBy.Assign(std::string(39, 'a'));
  EXPECT_EQ(r.PuzzleBy.View(), std::string(35, 'a'));
  EXPECT_EQ(r.PuzzleDate.Length, 0);  // the next field is untouched
}

TEST_F(RecordFileTest, OpenNeverCreatesAndFindsTheNameIgnoringCase) {
  PuzzleFile f(kPuzzleFileNames);
  FileError e = f.Open();
  EXPECT_EQ(e.Code, ENOENT);
  EXPECT_FALSE(fs::exists("PUZZLES.FIL"));
  Write_File("puzzles.fil", full_);
  ASSERT_FALSE(f.Open());
  EXPECT_EQ(f.Record_Count(), 1);
  // An exact match wins over one that differs in case.
  Write_File("PUZZLES.FIL", full_ + full_);
  ASSERT_FALSE(f.Open());
  EXPECT_EQ(f.Record_Count(), 2);
}

TEST_F(RecordFileTest, CreateUsesTheUpperCaseNameOrCutsTheFileThatIsThere) {
  PuzzleFile f(kPuzzleFileNames);
  ASSERT_FALSE(f.Create());
  EXPECT_TRUE(fs::exists("PUZZLES.FIL"));
  EXPECT_EQ(f.Record_Count(), 0);
  EXPECT_TRUE(f.End_Of_File());
  ASSERT_FALSE(f.Close());
  fs::remove("PUZZLES.FIL");
  Write_File("Puzzles.Fil", full_);
  ASSERT_FALSE(f.Create());
  EXPECT_EQ(fs::file_size("Puzzles.Fil"), 0u);
  EXPECT_EQ(platform::dos::Find_Entry("PUZZLES.FIL"), "Puzzles.Fil");
}

TEST_F(RecordFileTest, SeekWriteReplacesInPlaceAndAppendsAtTheEnd) {
  const std::string a = Puzzle("A", "one", "x"), b = Puzzle("B", "two", "y"),
                    c = Puzzle("C", "three", "z");
  Write_File("PUZZLES.FIL", a + b);
  PuzzleFile f(kPuzzleFileNames);
  ASSERT_FALSE(f.Open());
  PuzzleRecord r;
  std::memcpy(&r, c.data(), 126);
  ASSERT_FALSE(f.Seek(1));
  ASSERT_FALSE(f.Write(r));
  EXPECT_EQ(f.Position(), 2);
  EXPECT_TRUE(f.End_Of_File());
  ASSERT_FALSE(f.Seek(f.Record_Count()));
  ASSERT_FALSE(f.Write(r));
  EXPECT_EQ(f.Record_Count(), 3);
  ASSERT_FALSE(f.Close());
  EXPECT_EQ(Read_File("PUZZLES.FIL"), a + c + c);
  ASSERT_FALSE(f.Open());
  EXPECT_TRUE(f.Seek(-1));
  ASSERT_FALSE(f.Seek(3));
  EXPECT_TRUE(f.Read_Next(r));  // nothing there
}

TEST_F(RecordFileTest, RewriteViaTempDropsOneRecordAndKeepsTheOrder) {
  std::string all;
  for (int i = 0; i < 5; ++i) all += Puzzle("T", std::string(1, static_cast<char>('a' + i)), "x");
  Write_File("PUZZLES.FIL", all);
  PuzzleFile f(kPuzzleFileNames);
  ASSERT_FALSE(f.Open());
  ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 2));
  EXPECT_EQ(f.Record_Count(), 4);  // reopened on the new file
  EXPECT_EQ(f.Position(), 0);
  ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord& r) { r.PuzzleBy.Assign("yy"); }));
  ASSERT_FALSE(f.Close());
  std::string want;
  for (int i : {0, 1, 3, 4}) want += Puzzle("T", std::string(1, static_cast<char>('a' + i)), "yy");
  EXPECT_EQ(Read_File("PUZZLES.FIL"), want);
  EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
}

TEST_F(RecordFileTest, RewriteViaTempOfTheOnlyRecordLeavesAnEmptyFile) {
  Write_File("PUZZLES.FIL", full_);
  PuzzleFile f(kPuzzleFileNames);
  ASSERT_FALSE(f.Open());
  ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 0));
  EXPECT_EQ(fs::file_size("PUZZLES.FIL"), 0u);
  EXPECT_TRUE(f.End_Of_File());
}

TEST_F(RecordFileTest, RewriteDropsTheRightRecordAcrossChunkBoundaries) {
  const std::size_t n = PuzzleFile::kChunk * 2 + 3;
  for (std::size_t drop : {std::size_t{0}, PuzzleFile::kChunk - 1, PuzzleFile::kChunk, n - 1}) {
    std::string all;
    for (std::size_t i = 0; i < n; ++i) all += Puzzle("T", std::to_string(i), "x");
    Write_File("PUZZLES.FIL", all);
    PuzzleFile f(kPuzzleFileNames);
    ASSERT_FALSE(f.Open());
    ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord&) {}, static_cast<int64_t>(drop)));
    ASSERT_FALSE(f.Close());
    all.erase(drop * 126, 126);
    EXPECT_EQ(Read_File("PUZZLES.FIL"), all) << drop;
  }
}

TEST(HasherTest, TheSameBytesGiveTheSameValueHoweverTheyAreHandedIn) {
  std::string bytes(300, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
  const uint64_t whole = Hash_Bytes(bytes.data(), bytes.size());
  // Pieces shorter and longer than a step, and short ones after a part-filled step.
  const std::vector<std::vector<std::size_t>> splits = {{1},     {5, 2}, {3, 5},     {7, 1, 30},
                                                        {31, 1}, {33},   {64, 4, 4}, {299, 1}};
  for (const std::vector<std::size_t>& sizes : splits) {
    Hasher h;
    for (std::size_t at = 0, k = 0; at < bytes.size(); ++k) {
      const std::size_t n = std::min(sizes[k % sizes.size()], bytes.size() - at);
      h.Add(bytes.data() + at, n);
      at += n;
    }
    EXPECT_EQ(h.Value(), whole) << sizes[0] << ", " << sizes.size() << " sizes";
  }
  // One byte more, one byte changed, or the order of two changed: another value.
  std::string other = bytes;
  other[150] ^= 1;
  EXPECT_NE(Hash_Bytes(other.data(), other.size()), whole);
  EXPECT_NE(Hash_Bytes(bytes.data(), bytes.size() - 1), whole);
  std::swap(other[150], other[151]);
  other[150] ^= 1;
  EXPECT_NE(Hash_Bytes(other.data(), other.size()), whole);
}

// The rebuild runs its fill twice and writes in place during the second
// run; one whose second run gives other bytes (here, at the very end, after
// megabytes were written) leaves the file as it was.
TEST_F(RecordFileTest, AFillThatGivesOtherBytesTheSecondTimeChangesNothing) {
  const std::size_t n = 3 * PuzzleFile::kChunk + 5;
  std::string all;
  for (std::size_t i = 0; i < n; ++i) all += Puzzle("T", std::to_string(i), "x");
  for (bool differs : {true, false}) {
    SCOPED_TRACE(differs ? "differs" : "the same");
    Write_File("PUZZLES.FIL", all);
    PuzzleFile f(kPuzzleFileNames);
    ASSERT_FALSE(f.Open());
    int runs = 0;
    FileError e = f.Rebuild([&](RebuildOutput& out, int64_t count) -> FileError {
      ++runs;
      std::vector<PuzzleRecord> recs(static_cast<std::size_t>(count));
      if (FileError r = f.Read_Records_At(0, recs.data(), recs.size())) return r;
      for (PuzzleRecord& r : recs) r.PuzzleBy.Assign("y");
      if (differs && runs == 2) recs.back().PuzzleBy.Assign("z");
      return out.Write(recs.data(), recs.size() * sizeof(PuzzleRecord));
    });
    ASSERT_FALSE(f.Close());
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
    if (differs) {
      EXPECT_EQ(e.Code, EAGAIN);
      EXPECT_EQ(e.Reason_Text(), "Another program changed the file meanwhile");
      EXPECT_EQ(e.Outcome, "PUZZLES.FIL is unchanged.");
      EXPECT_TRUE(Read_File("PUZZLES.FIL") == all);
    } else {
      EXPECT_FALSE(e) << e.Text();
      std::string want;
      for (std::size_t i = 0; i < n; ++i) want += Puzzle("T", std::to_string(i), "y");
      EXPECT_TRUE(Read_File("PUZZLES.FIL") == want);
    }
  }
}

// The journal takes the old bytes of each changed run while the plan is
// still finding where runs end; the unchanged records kept after a run in
// case a change follows are taken back when none does, even once they have
// gone to the disk (here across the journal's first two megabytes). Putting
// the file back from that journal must give every byte back.
TEST_F(RecordFileTest, AJournalWhoseRunsWereCutBackPutsEveryByteBack) {
  const std::size_t n = (3u << 20) / sizeof(PuzzleRecord);
  const std::size_t first_end = ((2u << 20) - (64u << 10)) / sizeof(PuzzleRecord);
  const std::size_t second = ((5u << 20) / 2) / sizeof(PuzzleRecord);
  std::string all, want;
  for (std::size_t i = 0; i < n; ++i) {
    const bool changes = i < first_end || (i >= second && i < second + 10);
    all += Puzzle("T", std::to_string(i), "x");
    want += Puzzle("T", std::to_string(i), changes ? "y" : "x");
  }
  auto fill = [](PuzzleFile& f, std::size_t first_end, std::size_t second) {
    return [&f, first_end, second](RebuildOutput& out, int64_t count) -> FileError {
      std::vector<PuzzleRecord> recs(static_cast<std::size_t>(count));
      if (FileError r = f.Read_Records_At(0, recs.data(), recs.size())) return r;
      for (std::size_t i = 0; i < recs.size(); ++i)
        if (i < first_end || (i >= second && i < second + 10)) recs[i].PuzzleBy.Assign("y");
      return out.Write(recs.data(), recs.size() * sizeof(PuzzleRecord));
    };
  };
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "the data file's flush fails: put back" : "done");
    Write_File("PUZZLES.FIL", all);
    PuzzleFile f(kPuzzleFileNames);
    ASSERT_FALSE(f.Open());
    // The mark, the old bytes, the plan, the folder, then the data file.
    if (fails) platform::dos::Inject_Fault(platform::dos::Call::Fsync, 5, EIO);
    FileError e = f.Rebuild(fill(f, first_end, second));
    platform::dos::Clear_Faults();
    ASSERT_FALSE(f.Close());
    EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
    if (fails) {
      EXPECT_EQ(e.Code, EIO);
      EXPECT_EQ(e.Outcome, "PUZZLES.FIL is unchanged.");
      EXPECT_TRUE(Read_File("PUZZLES.FIL") == all);
    } else {
      EXPECT_FALSE(e) << e.Text();
      EXPECT_TRUE(Read_File("PUZZLES.FIL") == want);
    }
  }
}

// A journal with no plan after its old bytes is a rebuild's that had not
// touched the file yet. While another program holds the file locked, that
// rebuild may still be running: the file is opened as it is and the
// journal left; with nobody holding it, the journal is one cut short and goes.
TEST_F(RecordFileTest, ATornJournalIsLeftWhileAnotherProgramHoldsTheFile) {
  Write_File("PUZZLES.FIL", full_ + full_);
  Write_File("PUZZLES.JNL", std::string("KRVJNL03") + std::string(300, 'o'));
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "not held");
    const int other = ::open("PUZZLES.FIL", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (held) {
      ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
    }
    PuzzleFile f(kPuzzleFileNames);
    FileError e = f.Open();
    EXPECT_FALSE(e) << e.Text();
    EXPECT_EQ(f.Record_Count(), 2);
    ASSERT_FALSE(f.Close());
    ::close(other);
    EXPECT_EQ(fs::exists("PUZZLES.JNL"), held);
    EXPECT_EQ(Read_File("PUZZLES.FIL"), full_ + full_);
  }
}

TEST_F(RecordFileTest, ALastRecordCutShortIsNeverReadAndSurvivesARebuild) {
  const std::string tail = "TAIL-BYTES";
  Write_File("PUZZLES.FIL", full_ + full_ + tail);
  PuzzleFile f(kPuzzleFileNames);
  ASSERT_FALSE(f.Open());
  EXPECT_EQ(f.Record_Count(), 2);
  EXPECT_EQ(f.Partial_Bytes(), static_cast<int64_t>(tail.size()));
  PuzzleRecord r;
  int read = 0;
  while (!f.End_Of_File()) {
    ASSERT_FALSE(f.Read_Next(r));
    ++read;
  }
  EXPECT_EQ(read, 2);
  ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 0));
  ASSERT_FALSE(f.Close());
  EXPECT_EQ(Read_File("PUZZLES.FIL"), full_ + tail);
}

TEST_F(RecordFileTest, ARebuiltFileKeepsItsNamePermissionsAndOwner) {
  Write_File("Puzzles.Fil", full_ + full_);
  ::chmod("Puzzles.Fil", 0640);
  struct stat was;
  ASSERT_EQ(::stat("Puzzles.Fil", &was), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown("Puzzles.Fil", 1234, 4321), 0);
  }
  PuzzleFile f(kPuzzleFileNames);
  ASSERT_FALSE(f.Open());
  ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 1));
  ASSERT_FALSE(f.Close());
  struct stat st;
  ASSERT_EQ(::stat("Puzzles.Fil", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_ino, was.st_ino) << "the same file, written in place";
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
  EXPECT_EQ(Read_File("Puzzles.Fil"), full_);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // No upper-case twin, no temp; the rebuild's undo record beside it.
  EXPECT_EQ(names, (std::vector<std::string>{"PUZZLES.UND", "Puzzles.Fil"}));
}

TEST_F(RecordFileTest, ASymbolicLinkStaysALinkAndItsTargetIsRebuilt) {
  fs::create_directory("data");
  Write_File("data/real.fil", full_ + full_);
  fs::create_symlink("data/real.fil", "PUZZLES.FIL");
  PuzzleFile f(kPuzzleFileNames);
  ASSERT_FALSE(f.Open());
  ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 0));
  ASSERT_FALSE(f.Close());
  EXPECT_TRUE(fs::is_symlink("PUZZLES.FIL"));
  EXPECT_EQ(fs::read_symlink("PUZZLES.FIL"), "data/real.fil");
  EXPECT_EQ(Read_File("data/real.fil"), full_);
  EXPECT_FALSE(fs::exists("data/PUZZLES.JNL"));
  EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
}

TEST_F(RecordFileTest, AnythingPlantedAtTheJournalNameIsNeverFollowedNorRemoved) {
  const std::string two = full_ + full_;
  Write_File("victim", "precious");
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a file", [] { fs::create_symlink("victim", "PUZZLES.JNL"); }},
      {"a dangling link", [] { fs::create_symlink("missing-target", "PUZZLES.JNL"); }},
      {"a file of the operator's", [] { Write_File("PUZZLES.JNL", "notes"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write_File("PUZZLES.FIL", two);
    c.plant();
    const auto planted = fs::symlink_status("PUZZLES.JNL").type();
    PuzzleFile f(kPuzzleFileNames);
    std::vector<JournalMessage> told;
    const JournalPrompts saved = Journal_Prompts();
    Set_Journal_Prompts({[&](const JournalMessage& m) { told.push_back(m); }, {}});
    ASSERT_FALSE(f.Open());  // not a journal of ours: left alone, and named
    Set_Journal_Prompts(saved);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Line3, "Look at it, then move or remove it by hand.");
    FileError e = f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 0);
    EXPECT_EQ(e.Code, EEXIST);
    EXPECT_EQ(e.What(), "Could not create PUZZLES.JNL");
    EXPECT_EQ(e.Outcome, "PUZZLES.FIL is unchanged.");
    ASSERT_FALSE(f.Close());
    EXPECT_EQ(Read_File("victim"), "precious");
    EXPECT_FALSE(fs::exists("missing-target"));
    EXPECT_EQ(Read_File("PUZZLES.FIL"), two);
    EXPECT_EQ(fs::symlink_status("PUZZLES.JNL").type(), planted);
    fs::remove("PUZZLES.JNL");
  }
}

TEST_F(RecordFileTest, CreateNeverFollowsALinkToAMissingFile) {
  fs::create_symlink("elsewhere/PUZZLES.FIL", "PUZZLES.FIL");
  fs::create_directory("elsewhere");
  PuzzleFile f(kPuzzleFileNames);
  FileError open = f.Open();
  EXPECT_EQ(open.Code, ENOENT);
  FileError e = f.Create();
  EXPECT_TRUE(e.Failed());
  EXPECT_FALSE(fs::exists("elsewhere/PUZZLES.FIL"));
  EXPECT_TRUE(fs::is_symlink("PUZZLES.FIL"));
}

}  // namespace

namespace {

TEST_F(RecordFileTest, AMappingOfAFileCutShortReadsZerosWhereTheBytesWereAndSaysSo) {
  const std::string bytes(3 * 4096 + 100, 'x');
  Write_File("PUZZLES.FIL", bytes);
  platform::dos::File f;
  ASSERT_EQ(platform::dos::Open_Shared("PUZZLES.FIL", f), 0);
  platform::dos::Mapping m;
  ASSERT_EQ(m.Map(f, static_cast<int64_t>(bytes.size())), 0);
  ASSERT_NE(m.Data(), nullptr);
  EXPECT_EQ(std::string(m.Data(), bytes.size()), bytes);
  EXPECT_FALSE(m.Cut());
  // Another program cuts it to one page and a bit.
  ASSERT_EQ(::truncate("PUZZLES.FIL", 4096 + 10), 0);
  std::string now(m.Data(), bytes.size());  // past the end: no crash
  EXPECT_EQ(now.substr(0, 4096 + 10), bytes.substr(0, 4096 + 10));
  EXPECT_EQ(now.substr(2 * 4096), std::string(bytes.size() - 2 * 4096, '\0'));
  EXPECT_TRUE(m.Cut());
  // Given back and read again: what the file holds now.
  m.Drop(0, 4096);
  EXPECT_EQ(std::string(m.Data(), 10), bytes.substr(0, 10));
  m.Unmap();
  EXPECT_EQ(m.Data(), nullptr);
}

// A large mapping fills its page tables on several threads: a file cut
// short before it is mapped faults on one of them, and still reads zeros.
TEST_F(RecordFileTest, ALargeMappingOfAFileAlreadyCutShortReadsZerosPastItsEnd) {
  const std::size_t kMb = 1 << 20;
  Write_File("PUZZLES.FIL", std::string(40 * kMb, 'x'));
  platform::dos::File f;
  ASSERT_EQ(platform::dos::Open_Shared("PUZZLES.FIL", f), 0);
  ASSERT_EQ(::truncate("PUZZLES.FIL", 20 * kMb + 10), 0);
  platform::dos::Mapping m;
  ASSERT_EQ(m.Map(f, static_cast<int64_t>(40 * kMb)), 0);
  ASSERT_NE(m.Data(), nullptr);
  EXPECT_TRUE(m.Cut());
  EXPECT_EQ(m.Data()[20 * kMb + 9], 'x');
  EXPECT_EQ(m.Data()[30 * kMb], '\0');
  EXPECT_EQ(m.Data()[40 * kMb - 1], '\0');
}

}  // namespace

namespace {

// A write cut short between two of a writer's pieces leaves the file new up
// to a page boundary (a multiple of every piece a rebuild keeps), even for a
// block that starts anywhere; and no piece is a sliver.
TEST_F(RecordFileTest, AWriterCutShortEndsItsBytesOnAPageBoundary) {
  const std::size_t kMb = 1 << 20;
  struct Case {
    std::size_t Start, Size, First_End;
  } cases[] = {
      {126, 3 * kMb, kMb},                // ends where a megabyte of the file does
      {4096 + 126, 3 * kMb, kMb + 4096},  // a page, not a megabyte
      {4096, 2 * kMb, kMb + 4096},        // a block 4 KB past a boundary: two even halves
  };
  for (const Case& c : cases) {
    Write_File("DATA.BIN", std::string(4 * kMb, 'o'));
    platform::dos::File f;
    ASSERT_EQ(platform::dos::Open_Shared("DATA.BIN", f), 0);
    const std::string block(c.Size, 'n');
    platform::dos::Inject_Fault(platform::dos::Call::Write, 2, EIO);
    {
      platform::dos::Writer w(f);
      w.Write(static_cast<int64_t>(c.Start), block.data(), block.size());
      EXPECT_EQ(w.Wait(), EIO);
    }
    platform::dos::Clear_Faults();
    ASSERT_EQ(f.Close(), 0);
    const std::string now = Read_File("DATA.BIN");
    EXPECT_EQ(now.find('n'), c.Start);
    EXPECT_EQ(now.find('o', c.Start), c.First_End) << "block at " << c.Start;
  }
}

}  // namespace

// A delete undone: the record back in its place, the record cut short
// after it as before, and what a node appended since after all of them.
TEST_F(RecordFileTest, UndoOfADeletePutsTheRecordBackAndKeepsWhatWasAppended) {
  const std::string before = full_ + full_ + full_ + "tail";
  Write_File("PUZZLES.FIL", before);
  PuzzleFile f(kPuzzleFileNames);
  ASSERT_FALSE(f.Open());
  ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 1));
  ASSERT_TRUE(fs::exists("PUZZLES.UND"));
  const std::string theirs(126, 'N');
  Write_File("PUZZLES.FIL", Read_File("PUZZLES.FIL") + theirs);
  UndoResult r = f.Undo();
  EXPECT_FALSE(r.Error) << r.Error.Text();
  EXPECT_EQ(r.What, UndoResult::Done::Undone);
  EXPECT_EQ(Read_File("PUZZLES.FIL"), before + theirs);
  EXPECT_FALSE(fs::exists("PUZZLES.UND"));
  EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
  EXPECT_EQ(f.Undo().What, UndoResult::Done::Nothing);
  ASSERT_FALSE(f.Close());
}
