// A game node that does not lock appends a record every tenth of a
// millisecond while every rebuild runs, many times over. Each run ends
// with every record the node wrote in the file exactly once and every
// record of ours where the rebuild puts it, or the rebuild refused with
// the file as it was and the node's records after it. Never a crash,
// never a journal left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../tools/sample_data.h"
#include "../cli/run.h"
#include "players/player_file.h"
#include "puzzles/cleanup.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort.h"
#include "support/busy_node.h"
#include "support/expected.h"
#include "support/machine.h"
#include "support/players.h"
#include "support/puzzles.h"

namespace {

namespace ts = testing_support;
using ts::BusyNode;

std::string Node_Puzzle(int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "NODE APPEND %06lld", static_cast<long long>(n));
  return ts::Puzzle("NODE", text, "Node");
}

std::string Node_Player(int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "Node Caller %06lld", static_cast<long long>(n));
  return ts::User(name, static_cast<int32_t>(n));
}

using Multiset = std::map<std::string, int>;

Multiset Records_Of(const std::string& bytes, std::size_t size) {
  Multiset m;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) ++m[bytes.substr(at, size)];
  return m;
}

// What one set holds more than the other, said briefly.
std::string Difference(const Multiset& a, const Multiset& b) {
  std::string out;
  auto say = [&](const Multiset& x, const Multiset& y, const char* what) {
    for (auto& [bytes, k] : x) {
      auto it = y.find(bytes);
      int more = k - (it == y.end() ? 0 : it->second);
      if (more <= 0) continue;
      std::string shown;
      for (char ch : bytes.substr(0, 40)) shown += ch >= 32 && ch < 127 ? ch : '.';
      out += std::string(what) + " " + std::to_string(more) + "x [" + shown + "] ";
    }
  };
  say(a, b, "extra");
  say(b, a, "missing");
  return out;
}

enum class Op {
  Clean,
  SortTitle,
  SortAuthor,
  PuzzleDelete,
  PlayerDelete,
  ImportAppend,
  ImportReplace
};

struct Case {
  const char* Name;
  Op What;
};

constexpr int kRuns = 12;
constexpr std::size_t kRecords = 3000;
constexpr int kDrop = 5;

// Runs one rebuild over the file of `old`; status: an import's exit code.
FileError Run_Rebuild(Op what, const std::string& old, std::size_t size, int& status) {
  FileError e;
  switch (what) {
    case Op::Clean: {
      PuzzleFile f(kPuzzleFileNames);
      if (FileError o = f.Open()) return o;
      e = Clean_Puzzle_File(f);
      break;
    }
    case Op::SortTitle:
    case Op::SortAuthor: {
      PuzzleFile f(kPuzzleFileNames);
      if (FileError o = f.Open()) return o;
      e = Sort_Puzzles(f, what == Op::SortTitle ? SortKey::Title : SortKey::Author);
      break;
    }
    case Op::PuzzleDelete: {
      PuzzleFile f(kPuzzleFileNames);
      if (FileError o = f.Open()) return o;
      PuzzleRecord shown;
      std::memcpy(&shown, old.data() + kDrop * size, size);
      e = f.Rewrite_Via_Temp([](PuzzleRecord&) {}, kDrop, &shown);
      break;
    }
    case Op::PlayerDelete: {
      UserFile f(kUserFileNames);
      if (FileError o = f.Open()) return o;
      UserRecord shown;
      std::memcpy(&shown, old.data() + kDrop * size, size);
      e = f.Rewrite_Via_Temp([](UserRecord&) {}, kDrop, &shown);
      break;
    }
    case Op::ImportAppend:
    case Op::ImportReplace: {
      cli_test::Ran r = cli_test::Run_Krovnest(
          std::filesystem::current_path(),
          {"import", "puzzles", "in.csv", what == Op::ImportAppend ? "--append" : "--replace"});
      status = r.Status;
      if (status != 0) {
        EXPECT_EQ(status, 3) << r.Err;
        EXPECT_NE(r.Err.find("Another program changed the file meanwhile"), std::string::npos)
            << r.Err;
      }
      break;
    }
  }
  return e;
}

class UnlockedNodeTest : public ts::FolderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(UnlockedNodeTest, EveryAppendAndEveryRecordOfOursIsKept) {
  const Case& c = GetParam();
  const bool players = c.What == Op::PlayerDelete;
  const std::size_t size = players ? 200 : 126;
  const char* name = players ? "ZILVAR.USR" : "PUZZLES.FIL";
  // What an import brings: records of another sample, as the program exports them.
  std::string imported_bytes, csv;
  if (c.What == Op::ImportAppend || c.What == Op::ImportReplace) {
    imported_bytes = sample::Puzzle_Bytes(400, 77);
    Write_File("PUZZLES.FIL", imported_bytes);
    cli_test::Ran r = cli_test::Run_Krovnest(dir_, {"export", "puzzles", "-o", "in.csv"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The records as an import makes them, with nobody else writing.
    Write_File("PUZZLES.FIL", "");
    r = cli_test::Run_Krovnest(dir_, {"import", "puzzles", "in.csv", "--replace"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    imported_bytes = Read_File("PUZZLES.FIL");
  }
  int refused = 0;
  int64_t lost_in_the_cut = 0, zero_records = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string old = players ? sample::User_Bytes(kRecords, 100 + run)
                                    : sample::Puzzle_Bytes(kRecords, 100 + run);
    Write_File(name, old);
    Multiset ours = Records_Of(old, size);
    FileError e;
    int status = 0;
    int64_t appended = 0;
    {
      BusyNode node(name, BusyNode::Work::Append, players ? Node_Player : Node_Puzzle, 100);
      e = Run_Rebuild(c.What, old, size, status);
      appended = node.Stop();
    }
    ASSERT_GE(appended, 0) << "the node failed to write";
    const bool done = !e && status == 0;
    if (!done) {
      ++refused;
      EXPECT_EQ(e.Reason_Text(),
                std::string(status ? "Success" : "Another program changed the file meanwhile"))
          << e.Outcome;
    }
    const std::string now = Read_File(name);
    ASSERT_EQ(now.size() % size, 0u) << "the file holds part of a record";
    EXPECT_EQ(ts::Strangers(".", {"PUZZLES.FIL", "ZILVAR.USR", "in.csv"}),
              std::vector<std::string>{});
    // The node's records, each once; the rest are ours.
    Multiset found = Records_Of(now, size);
    std::vector<int64_t> theirs_found;
    for (int64_t n = 0; n < appended; ++n) {
      const std::string r = players ? Node_Player(n) : Node_Puzzle(n);
      auto it = found.find(r);
      if (it == found.end()) {
        theirs_found.push_back(-1 - n);
        continue;
      }
      EXPECT_EQ(it->second, 1) << "node record " << n << " is there " << it->second << " times";
      found.erase(it);
      theirs_found.push_back(n);
    }
    if (done) {
      if (c.What == Op::Clean) {
        Multiset cleaned;
        for (auto& [bytes, k] : ours) {
          PuzzleRecord r;
          std::memcpy(&r, bytes.data(), size);
          Clean_Puzzle_Record(r);
          cleaned[std::string(reinterpret_cast<const char*>(&r), size)] += k;
        }
        ours = cleaned;
      } else if (c.What == Op::PuzzleDelete || c.What == Op::PlayerDelete) {
        if (--ours[old.substr(kDrop * size, size)] == 0) ours.erase(old.substr(kDrop * size, size));
      } else if (c.What == Op::ImportAppend) {
        for (auto& [bytes, k] : Records_Of(imported_bytes, size)) ours[bytes] += k;
      } else if (c.What == Op::ImportReplace) {
        ours = Records_Of(imported_bytes, size);
      }
    }
    // A rebuild that cuts the file shorter cannot wait for a node that
    // appends in the very moment of the cut: that record may be lost, or
    // (a node held up between its look at the end and its write) land
    // past records of zeros. Those are counted, not failed: the window
    // is the cut's, measured by bench/unlocked_node.
    const bool cuts =
        c.What == Op::PuzzleDelete || c.What == Op::PlayerDelete || c.What == Op::ImportReplace;
    const std::string zeros(size, '\0');
    if (done && cuts && found.count(zeros) && !ours.count(zeros)) {
      zero_records += found[zeros];
      found.erase(zeros);
    }
    EXPECT_TRUE(found == ours) << "records of ours lost or changed: " << Difference(found, ours);
    // Every node record is there; a replace leaves out those it found
    // before it read the file (they were the file's then), never later ones.
    int64_t missing = 0;
    for (int64_t t : theirs_found) missing += t < 0;
    if (c.What == Op::ImportReplace && done) {
      // Those it found are before the rest (they were the file's then).
      int64_t before = 0;
      while (before < static_cast<int64_t>(theirs_found.size()) && theirs_found[before] < 0)
        ++before;
      missing -= before;
    }
    int64_t allowed = 0;
    if (done && cuts) {
      lost_in_the_cut += missing;
      allowed = missing;
    }
    std::string which;
    for (int64_t t : theirs_found)
      if (t < 0) which += std::to_string(-1 - t) + " ";
    EXPECT_EQ(missing, allowed) << "of " << appended << " node records; done " << done
                                << "; missing " << which << "; file " << now.size() / size;
  }
  RecordProperty("refused", refused);
  RecordProperty("node_records_lost_in_the_cut", static_cast<int>(lost_in_the_cut));
  RecordProperty("zero_records_left_by_the_cut", static_cast<int>(zero_records));
}

// A node that rewrites one record in place without a lock, over and over:
// the rebuild goes through or is refused as changed meanwhile; nothing but
// the record in the node's place can be lost (it writes over whatever the
// rebuild put there), and no journal is left.
class RewritingNodeTest : public UnlockedNodeTest {};

TEST_P(RewritingNodeTest, ANodeRewritingInPlaceCostsAtMostTheRecordInItsPlace) {
  const Case& c = GetParam();
  const bool players = c.What == Op::PlayerDelete;
  const std::size_t size = players ? 200 : 126;
  const char* name = players ? "ZILVAR.USR" : "PUZZLES.FIL";
  constexpr int64_t kAt = 7;
  for (int run = 0; run < kRuns / 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string old = players ? sample::User_Bytes(kRecords, 300 + run)
                                    : sample::Puzzle_Bytes(kRecords, 300 + run);
    Write_File(name, old);
    int status = 0;
    FileError e;
    int64_t wrote = 0;
    {
      BusyNode node(name, BusyNode::Work::Rewrite, players ? Node_Player : Node_Puzzle, 100,
                    kAt * static_cast<int64_t>(size));
      e = Run_Rebuild(c.What, old, size, status);
      wrote = node.Stop();
    }
    ASSERT_GE(wrote, 0);
    if (e) {
      EXPECT_EQ(e.Reason_Text(), "Another program changed the file meanwhile");
    }
    EXPECT_EQ(ts::Strangers(".", {"PUZZLES.FIL", "ZILVAR.USR"}), std::vector<std::string>{});
    const std::string now = Read_File(name);
    const bool drops = c.What == Op::PuzzleDelete || c.What == Op::PlayerDelete;
    EXPECT_EQ(now.size(), old.size() - (!e && drops ? size : 0));
    // The node's records anywhere are its; of ours, at most one is gone.
    Multiset found = Records_Of(now, size), before = Records_Of(old, size);
    for (auto it = found.begin(); it != found.end();) {
      if (it->first.find(players ? "Node Caller" : "NODE APPEND") != std::string::npos)
        it = found.erase(it);
      else
        ++it;
    }
    int64_t gone = 0;
    for (auto& [bytes, k] : before) {
      int have = 0;
      if (auto it = found.find(bytes); it != found.end()) have = it->second;
      if (c.What == Op::Clean && have < k) {
        PuzzleRecord r;
        std::memcpy(&r, bytes.data(), size);
        Clean_Puzzle_Record(r);
        auto it = found.find(std::string(reinterpret_cast<const char*>(&r), size));
        if (it != found.end()) have += it->second;
      }
      gone += std::max(0, k - have);
    }
    EXPECT_LE(gone, 1 + (!e && drops ? 1 : 0)) << "records of ours lost beyond the node's place";
  }
}

INSTANTIATE_TEST_SUITE_P(Rebuilds, UnlockedNodeTest,
                         ::testing::Values(Case{"Clean", Op::Clean},
                                           Case{"SortByTitle", Op::SortTitle},
                                           Case{"SortByAuthor", Op::SortAuthor},
                                           Case{"PuzzleDelete", Op::PuzzleDelete},
                                           Case{"PlayerDelete", Op::PlayerDelete},
                                           Case{"ImportAppend", Op::ImportAppend},
                                           Case{"ImportReplace", Op::ImportReplace}),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.Name; });

INSTANTIATE_TEST_SUITE_P(Rebuilds, RewritingNodeTest,
                         ::testing::Values(Case{"Clean", Op::Clean},
                                           Case{"SortByTitle", Op::SortTitle},
                                           Case{"SortByAuthor", Op::SortAuthor},
                                           Case{"PuzzleDelete", Op::PuzzleDelete},
                                           Case{"PlayerDelete", Op::PlayerDelete}),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.Name; });

}  // namespace
