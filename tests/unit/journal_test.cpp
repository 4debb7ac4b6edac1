// The journal on its own: a draft made, sealed and judged; what is found at
// its name told apart; the old content put back, or not where a node wrote.
#include "common/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;
using testing_support::FolderTest;

constexpr int64_t kRecord = 126;
constexpr RollbackNames kNames{"PUZZLES.FIL", "PUZZLES.JNL"};

std::string Records(int count, char fill) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::string(kRecord, static_cast<char>(fill + i % 20));
  return s;
}

class JournalTest : public FolderTest {
 protected:
  // A rebuild's journal for changing the data file from `old_bytes` to
  // `new_bytes` (the same length or not) record by record, sealed or not.
  void Journal(const std::string& old_bytes, const std::string& new_bytes, bool seal = true) {
    JournalDraft draft("PUZZLES.JNL", kNames);
    JournalPlan plan;
    plan.Record_Size = kRecord;
    plan.Old_Length = static_cast<int64_t>(old_bytes.size());
    plan.New_Length = static_cast<int64_t>(new_bytes.size());
    const int64_t longest = std::max(plan.Old_Length, plan.New_Length);
    for (int64_t at = 0; at < longest; at += kRecord) {
      const int64_t old_n = std::clamp<int64_t>(plan.Old_Length - at, 0, kRecord);
      const int64_t new_n = std::clamp<int64_t>(plan.New_Length - at, 0, kRecord);
      if (old_n == new_n &&
          old_bytes.compare(static_cast<std::size_t>(at), static_cast<std::size_t>(old_n),
                            new_bytes, static_cast<std::size_t>(at),
                            static_cast<std::size_t>(new_n)) == 0)
        continue;
      ASSERT_FALSE(draft.Add(old_bytes.data() + std::min<int64_t>(at, plan.Old_Length),
                             static_cast<std::size_t>(old_n)));
      Add_Segment(plan, at, old_n, new_bytes.data() + std::min<int64_t>(at, plan.New_Length),
                  new_n);
    }
    if (!seal) {
      ASSERT_FALSE(draft.Wait_Written());
      // Left as a crash leaves it: the draft's file stays, unfinished.
      fs::copy_file("PUZZLES.JNL", "kept.jnl");
      draft.Abandon();
      fs::rename("kept.jnl", "PUZZLES.JNL");
      return;
    }
    ASSERT_FALSE(draft.Seal(plan));
  }

  RollBackResult Put_Back(bool check, bool answer, bool* asked = nullptr) {
    dos::File data;
    EXPECT_EQ(dos::Open_Shared("PUZZLES.FIL", data), 0);
    return Roll_Back(data, "PUZZLES.JNL", kNames, kRecord, check, [&] {
      if (asked) *asked = true;
      return answer;
    });
  }

  static void Flip_Byte(const std::string& name, int64_t at) {
    std::string bytes = Read_File(name);
    bytes[static_cast<std::size_t>(at)] ^= 0x5A;
    Write_File(name, bytes);
  }
};

TEST(HasherTest, TheSameBytesGiveTheSameValueHoweverTheyAreHandedIn) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7 + i / 13);
  const uint64_t whole = Hash_Bytes(bytes.data(), bytes.size());
  for (std::size_t step : {1u, 5u, 31u, 32u, 33u, 100u, 999u}) {
    Hasher h;
    for (std::size_t at = 0; at < bytes.size(); at += step)
      h.Add(bytes.data() + at, std::min(step, bytes.size() - at));
    EXPECT_EQ(h.Value(), whole) << "pieces of " << step;
    EXPECT_EQ(h.Bytes(), bytes.size());
  }
  // A byte changed, or one more zero byte, is another value.
  std::string other = bytes;
  other[500] ^= 1;
  EXPECT_NE(Hash_Bytes(other.data(), other.size()), whole);
  other = bytes + '\0';
  EXPECT_NE(Hash_Bytes(other.data(), other.size()), whole);
}

TEST_F(JournalTest, ASealedJournalPutsTheOldContentBackAndGoes) {
  struct Case {
    const char* What;
    std::string Old, New;
  };
  const std::string old_bytes = Records(12, 'a');
  std::string changed = old_bytes;
  changed.replace(3 * kRecord, kRecord, std::string(kRecord, 'Z'));
  const std::vector<Case> cases = {
      {"one record changed", old_bytes, changed},
      {"shortened", old_bytes, old_bytes.substr(0, 5 * kRecord)},
      {"lengthened", old_bytes, old_bytes + Records(4, 'A')},
      {"with a record cut short", old_bytes + "tail", Records(12, 'b') + "tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Write_File("PUZZLES.FIL", c.Old);
    Journal(c.Old, c.New);
    EXPECT_EQ(Journal_State("PUZZLES.JNL"), JournalState::Whole);
    // Killed in the write: the new content up to a 512-byte block of the
    // disk there, the old after it.
    const std::size_t cut = c.New.size() / 2 / 512 * 512;
    std::string half = c.New.substr(0, cut) + (c.Old.size() > cut ? c.Old.substr(cut) : "");
    Write_File("PUZZLES.FIL", half);
    RollBackResult r = Put_Back(true, false);
    EXPECT_EQ(r.What, RollBackResult::Done::Put_Back) << r.Error.Text();
    EXPECT_EQ(Read_File("PUZZLES.FIL"), c.Old);
    EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
  }
}

TEST_F(JournalTest, WhatIsAtTheNameIsToldApartAndOnlyATornOneIsRemoved) {
  const std::string old_bytes = Records(8, 'a');
  std::string changed = old_bytes;
  changed.replace(0, kRecord, std::string(kRecord, 'Z'));
  struct Case {
    const char* What;
    std::function<void()> Make;
    JournalState State;
    RollBackResult::Done Done;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, JournalState::None, RollBackResult::Done::Nothing},
      {"torn", [&] { Journal(old_bytes, changed, false); }, JournalState::Torn,
       RollBackResult::Done::Torn_Removed},
      {"damaged",
       [&] {
         Journal(old_bytes, changed);
         // In the plan, just before the trailer (its checksum, where it starts, the end mark).
         Flip_Byte("PUZZLES.JNL", static_cast<int64_t>(fs::file_size("PUZZLES.JNL")) - 24 - 1);
       },
       JournalState::Damaged, RollBackResult::Done::Kept},
      {"another program's", [] { Write_File("PUZZLES.JNL", std::string(5000, 'x')); },
       JournalState::Foreign, RollBackResult::Done::Kept},
      {"a folder", [] { fs::create_directory("PUZZLES.JNL"); }, JournalState::Not_A_File,
       RollBackResult::Done::Kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all("PUZZLES.JNL");
    Write_File("PUZZLES.FIL", old_bytes);
    c.Make();
    EXPECT_EQ(Journal_State("PUZZLES.JNL"), c.State);
    RollBackResult r = Put_Back(true, true);
    EXPECT_EQ(r.What, c.Done) << r.Found.Detail;
    EXPECT_EQ(Read_File("PUZZLES.FIL"), old_bytes);
    EXPECT_EQ(fs::exists("PUZZLES.JNL"), c.Done == RollBackResult::Done::Kept);
    if (c.Done == RollBackResult::Done::Kept) {
      EXPECT_FALSE(r.Found.Detail.empty());
    }
  }
}

TEST_F(JournalTest, AJournalForAnotherFileIsAMisfitAndKept) {
  const std::string old_bytes = Records(8, 'a');
  std::string changed = old_bytes;
  changed.replace(kRecord, kRecord, std::string(kRecord, 'Z'));
  Write_File("PUZZLES.FIL", old_bytes);
  Journal(old_bytes, changed);
  dos::File data;
  ASSERT_EQ(dos::Open_Shared("PUZZLES.FIL", data), 0);
  JournalFinding f = Inspect_Journal("PUZZLES.JNL", &data, 200);  // the player file's records
  EXPECT_EQ(f.State, JournalState::Misfit);
  EXPECT_NE(f.Detail.find("200"), std::string::npos) << f.Detail;
  // Cut shorter than the rebuild could have left it: not this file's.
  Write_File("PUZZLES.FIL", old_bytes.substr(0, kRecord));
  EXPECT_EQ(Put_Back(true, true).What, RollBackResult::Done::Kept);
  EXPECT_EQ(Read_File("PUZZLES.FIL"), old_bytes.substr(0, kRecord));
}

// A node wrote a record after the crash: neither old nor new there. Asked
// first; no keeps the node's bytes and the journal, yes puts the old back.
TEST_F(JournalTest, BytesTheRebuildNeverWroteAreOnlyOverwrittenWhenAsked) {
  const std::string old_bytes = Records(8, 'a');
  std::string changed = old_bytes;
  changed.replace(2 * kRecord, 2 * kRecord, std::string(2 * kRecord, 'Z'));
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer ? "yes" : "no");
    Write_File("PUZZLES.FIL", old_bytes);
    Journal(old_bytes, changed);
    std::string nodes = changed;
    nodes.replace(2 * kRecord, 10, "NODE WROTE");
    Write_File("PUZZLES.FIL", nodes);
    bool asked = false;
    RollBackResult r = Put_Back(true, answer, &asked);
    EXPECT_TRUE(asked);
    EXPECT_EQ(r.What, answer ? RollBackResult::Done::Put_Back : RollBackResult::Done::Declined);
    EXPECT_EQ(Read_File("PUZZLES.FIL"), answer ? old_bytes : nodes);
    EXPECT_EQ(fs::exists("PUZZLES.JNL"), !answer);
    fs::remove_all("PUZZLES.JNL");
  }
}

}  // namespace
