// The power goes at every step of a rebuild. The file layer tells the test
// every change it makes and every flush; what was changed since a file's
// last flush (its folder's, for creates and removes) may or may not be on
// the disk after the cut: none of it, some, all, in any order. Each such
// disk is laid out in a folder of its own and opened the way the program
// opens it; the data file must then be the old one or the new one, with no
// journal left and no question asked.
//
// A build whose flushes do nothing, or that writes the data file before its
// journal is on disk, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../../tools/sample_data.h"
#include "platform/dosfile.h"
#include "players/player_file.h"
#include "puzzles/cleanup.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort.h"
#include "support/machine.h"
#include "support/recovery.h"

namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;
// A file's bytes live in its inode whether or not its name reached the
// disk; only the names that did are there after the cut.
struct Disk {
  std::map<std::string, std::string> Content;  // path -> bytes
  std::set<std::string> Names;
};

void Apply(Disk& disk, const dos::DiskOp& op) {
  switch (op.What) {
    case dos::DiskOp::Create:
      disk.Content.try_emplace(op.Path);
      disk.Names.insert(op.Path);
      break;
    case dos::DiskOp::Write: {
      std::string& s = disk.Content[op.Path];
      std::size_t end = static_cast<std::size_t>(op.Pos) + op.Bytes.size();
      if (s.size() < end) s.resize(end);
      s.replace(static_cast<std::size_t>(op.Pos), op.Bytes.size(), op.Bytes);
      break;
    }
    case dos::DiskOp::Truncate:
      disk.Content[op.Path].resize(static_cast<std::size_t>(op.Pos));
      break;
    case dos::DiskOp::Remove:
      disk.Names.erase(op.Path);
      break;
    case dos::DiskOp::Rename:
      disk.Content[op.To] = disk.Content[op.Path];
      disk.Names.erase(op.Path);
      disk.Names.insert(op.To);
      break;
    case dos::DiskOp::Sync:
    case dos::DiskOp::Sync_Dir:
      break;
  }
}

bool Is_Entry_Op(const dos::DiskOp& op) {
  return op.What == dos::DiskOp::Create || op.What == dos::DiskOp::Remove ||
         op.What == dos::DiskOp::Rename;
}

// The ops before `cut` that a flush after them (and before the cut) made safe.
std::vector<bool> Safe_Before(const std::vector<dos::DiskOp>& ops, std::size_t cut) {
  std::vector<bool> safe(cut, false);
  for (std::size_t i = 0; i < cut; ++i) {
    const dos::DiskOp& op = ops[i];
    if (op.What == dos::DiskOp::Sync || op.What == dos::DiskOp::Sync_Dir) {
      safe[i] = true;
      continue;
    }
    for (std::size_t j = i + 1; j < cut && !safe[i]; ++j) {
      const dos::DiskOp& f = ops[j];
      if (Is_Entry_Op(op))
        safe[i] = f.What == dos::DiskOp::Sync_Dir && f.Path == dos::Directory_Of(op.Path);
      else
        safe[i] = f.What == dos::DiskOp::Sync && f.Path == op.Path;
    }
  }
  return safe;
}

struct Rebuild {
  const char* Name;
  RecordFileNames Names;
  std::size_t Record_Size;
  std::string Before;
  std::function<void()> Run;
};

class PowerLossTest : public testing_support::FolderTest {
 protected:
  void TearDown() override {
    dos::Record_Disk_Ops({});
    FolderTest::TearDown();
  }

  // Lays out `disk` in a fresh folder, opens the data file there as the
  // program does, and gives back what the file then holds.
  std::string Recovered(const Disk& disk, const Rebuild& r, int n) {
    fs::path sim = dir_ / ("cut" + std::to_string(n));
    fs::create_directory(sim);
    fs::current_path(sim);
    for (const std::string& path : disk.Names) Write_File(path, disk.Content.at(path));
    testing_support::Recovery rec = testing_support::Recover(r.Names, r.Record_Size);
    EXPECT_FALSE(rec.Error) << rec.Error.Text();
    EXPECT_FALSE(rec.Asked) << "no other program wrote, yet the operator was asked";
    EXPECT_FALSE(rec.Journal_Left);
    std::string now = Read_File(std::string(r.Names.Data));
    fs::current_path(dir_);
    fs::remove_all(sim);
    return now;
  }
};

TEST_F(PowerLossTest, AfterACutAtAnyStepTheFileIsTheOldOneOrTheNewOne) {
  const std::string puzzles = sample::Puzzle_Bytes(60, 31) + "tail";
  const std::string sortable = sample::Puzzle_Bytes(60, 32);
  const std::string users = sample::User_Bytes(40, 33) + "cut";
  const std::vector<Rebuild> rebuilds = {
      {"clean-up", kPuzzleFileNames, 126, puzzles,
       [] {
         PuzzleFile f(kPuzzleFileNames);
         ASSERT_FALSE(f.Open());
         ASSERT_FALSE(f.Rewrite_Via_Temp(Clean_Puzzle_Record));
       }},
      {"puzzle delete", kPuzzleFileNames, 126, puzzles,
       [] {
         PuzzleFile f(kPuzzleFileNames);
         ASSERT_FALSE(f.Open());
         ASSERT_FALSE(f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 7));
       }},
      {"sort by title", kPuzzleFileNames, 126, sortable, [] { Sort_Puzzle_File(SortKey::Title); }},
      {"player delete", kUserFileNames, 200, users,
       [] {
         UserFile f(kUserFileNames);
         ASSERT_FALSE(f.Open());
         ASSERT_FALSE(Delete_User(f, 0));
       }},
  };
  int sim = 0;
  for (const Rebuild& r : rebuilds) {
    SCOPED_TRACE(r.Name);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    const std::string data(r.Names.Data);
    Write_File(data, r.Before);
    const Disk base = {{{data, r.Before}}, {data}};
    std::vector<dos::DiskOp> ops;
    dos::Record_Disk_Ops([&](const dos::DiskOp& op) { ops.push_back(op); });
    r.Run();
    dos::Record_Disk_Ops({});
    const std::string after = Read_File(data);
    ASSERT_NE(after, r.Before);
    ASSERT_FALSE(ops.empty());

    int disks = 0;
    for (std::size_t cut = 0; cut <= ops.size(); ++cut) {
      SCOPED_TRACE("cut after step " + std::to_string(cut) + " of " + std::to_string(ops.size()));
      std::vector<bool> safe = Safe_Before(ops, cut);
      std::vector<std::size_t> pending;
      for (std::size_t i = 0; i < cut; ++i)
        if (!safe[i]) pending.push_back(i);
      // Which of the unflushed changes reached the disk, and in what order.
      std::vector<std::vector<std::size_t>> choices = {{}, pending};
      for (std::size_t k = 0; k < pending.size(); ++k) {
        std::vector<std::size_t> all_but = pending;
        all_but.erase(all_but.begin() + static_cast<std::ptrdiff_t>(k));
        choices.push_back(all_but);
        choices.push_back({pending[k]});
      }
      choices.emplace_back(pending.begin(), pending.begin() + pending.size() / 2);
      choices.emplace_back(pending.begin() + pending.size() / 2, pending.end());
      choices.emplace_back(pending.rbegin(), pending.rend());
      for (const auto& kept : choices) {
        // What was flushed, in its order; then what else reached the disk,
        // in the order chosen.
        Disk disk = base;
        for (std::size_t i = 0; i < cut; ++i)
          if (safe[i]) Apply(disk, ops[i]);
        for (std::size_t i : kept) Apply(disk, ops[i]);
        const std::string now = Recovered(disk, r, sim++);
        ++disks;
        ASSERT_TRUE(now == r.Before || now == after)
            << "neither old nor new (" << now.size() << " bytes) with " << kept.size() << " of "
            << pending.size() << " unflushed changes kept";
      }
    }
    std::printf("%s: %zu steps, %d disks after a cut, each recovered to old or new\n", r.Name,
                ops.size(), disks);
  }
}

}  // namespace
