#include "puzzles/sort.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/file_error.h"
#include "common/shell.h"
#include "platform/memory.h"
#include "platform/pc.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort_engine.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

struct SortPick {
  SortKey Key;
  std::string_view Title;
  std::string_view Message;
};
constexpr SortPick kPicks[] = {
    {SortKey::Title, " Sort by Title ", "Sort Puzzle File by Puzzle Title"},
    {SortKey::Type, " Sort by Type ", "Sort Puzzle File by Puzzle Type"},
    {SortKey::Author, " Sort by Author ", "Sort Puzzle File by Author Name"},
    {SortKey::Date, " Sort by Date ", "Sort Puzzle File by Puzzle Date"},
};

FileError Not_Enough_Memory() {
  FileError e = File_Failure("sort", kPuzzleFileNames.Data, ENOMEM);
  e.Reason = "Not enough memory to hold the whole file";
  e.Outcome = Unchanged(kPuzzleFileNames.Data);
  return e;
}

FileError Changed_While_Sorted() {
  FileError e = File_Failure("sort", kPuzzleFileNames.Data, EAGAIN);
  e.Reason = "The file changed while it was being sorted";
  return e;
}

// Records a read: 8 MB.
constexpr std::size_t kReadChunk = 1 << 16;

// The records' memory is fresh from the OS, which clears each page when it
// is first touched. Helper threads touch it a chunk at a time ahead of the
// reads, so the clearing is done on their processors, not the reader's.
class Touch_Ahead {
 public:
  Touch_Ahead(char* block, std::size_t bytes, std::size_t chunk_bytes, std::size_t helpers)
      : block_(block),
        bytes_(bytes),
        chunk_(chunk_bytes),
        state_((bytes + chunk_bytes - 1) / chunk_bytes) {
    try {
      for (std::size_t t = 0; t < helpers; ++t) helpers_.emplace_back([this] { Touch(); });
    } catch (const std::system_error&) {
      // Fewer helpers, or none: the reads touch the memory themselves.
    }
  }
  ~Touch_Ahead() { stop_ = true; }
  // Chunk c is not being touched by a helper: the read may go into it.
  void Ready(std::size_t c) {
    uint8_t state = kUntouched;
    if (state_[c].compare_exchange_strong(state, kTouched)) return;
    while ((state = state_[c].load(std::memory_order_acquire)) != kTouched) state_[c].wait(state);
  }

 private:
  enum : uint8_t { kUntouched, kTouching, kTouched };
  void Touch() {
    for (std::size_t c = 0; c < state_.size() && !stop_; ++c) {
      uint8_t expected = kUntouched;
      if (!state_[c].compare_exchange_strong(expected, kTouching)) continue;
      for (std::size_t at = c * chunk_, end = std::min(bytes_, at + chunk_); at < end; at += 4096)
        block_[at] = 0;
      state_[c].store(kTouched, std::memory_order_release);
      state_[c].notify_all();
    }
  }

  char* block_;
  std::size_t bytes_, chunk_;
  std::vector<std::atomic<uint8_t>> state_;
  std::atomic<bool> stop_{false};
  std::vector<std::jthread> helpers_;  // last: joined before the rest goes
};

}  // namespace

// Holds the whole file, takes the keys, then hands the sorted records to
// the rebuild. The records are a mapping of the file where it can be
// mapped (nothing copied, no fresh memory to clear), else read into memory.
FileError Sort_Puzzles(PuzzleFile& file, SortKey key) {
  int64_t count = file.Record_Count();
  if (count < 2) return {};  // nothing can move
  if (count > std::numeric_limits<uint32_t>::max()) return Not_Enough_Memory();
  std::size_t n = static_cast<std::size_t>(count);

  if (file.Read_Only()) return file.Read_Only_Error("sort");
  // Game nodes that lock may read but not write while the records are held
  // here; for those that do not, the rebuild checks the file is still this one.
  if (FileError e = file.Lock_Shared("sort")) return e;
  platform::dos::Version read_version;
  if (FileError e = file.Current_Version(read_version)) return e;
  // The records sorted are those of this look (a node may have appended
  // since the count above; what comes after them goes along at the end).
  count = read_version.Length / static_cast<int64_t>(sizeof(PuzzleRecord));
  if (count < 2) return {};
  if (count > std::numeric_limits<uint32_t>::max()) return Not_Enough_Memory();
  n = static_cast<std::size_t>(count);
  auto unchanged = [](FileError e) {
    e.Outcome = Unchanged(kPuzzleFileNames.Data);
    return e;
  };

  platform::dos::Mapping mapped;
  if (FileError e = file.Map_Records(mapped, count)) return unchanged(e);
  if (mapped.Data()) {
    if (int err = platform::dos::Mapped_Read())
      return unchanged(File_Failure("read", kPuzzleFileNames.Data, err));
    if (platform::Largest_Free_Block() < SortEngine::Memory_For(n) + (1u << 20))
      return Not_Enough_Memory();
    SortEngine engine(reinterpret_cast<const PuzzleRecord*>(mapped.Data()), n, key);
    if (!engine.Allocate()) return Not_Enough_Memory();
    engine.Take_All_Keys();
    // A file far out of order has nearly every record moved: its journal
    // is then written whole while the records are still being sorted.
    const bool whole = engine.Mostly_Out_Of_Order();
    bool sorted = false;
    return file.Rebuild(
        [&](RebuildOutput& out, int64_t records_now) -> FileError {
          if (records_now != count) return Changed_While_Sorted();
          if (!sorted) engine.Sort_Prefixes();
          sorted = true;
          // Once the file is being overwritten, its old records are read
          // from the journal's copy of them.
          std::vector<SortEngine::Moved> moved;
          for (const RebuildOutput::OldRun& r : out.Old_Runs()) {
            const std::size_t first = static_cast<std::size_t>(r.Offset) / sizeof(PuzzleRecord);
            moved.push_back(
                {first, first + static_cast<std::size_t>(r.Length) / sizeof(PuzzleRecord), r.At});
          }
          return engine.Write_In_Order(
              [&out](const void* data, std::size_t bytes) { return out.Write(data, bytes); },
              moved);
        },
        {.Since = read_version, .Mapped = &mapped, .Whole = whole});
  }

  std::size_t need = n * sizeof(PuzzleRecord) + SortEngine::Memory_For(n) + (1u << 20);
  if (platform::Largest_Free_Block() < need) return Not_Enough_Memory();
  platform::BigBlock record_block(n * sizeof(PuzzleRecord));
  auto* records = static_cast<PuzzleRecord*>(record_block.Data());
  if (!records) return Not_Enough_Memory();
  SortEngine engine(records, n, key);
  if (!engine.Allocate()) return Not_Enough_Memory();
  // Read a few megabytes at a time, and the keys taken while they are at hand.
  Touch_Ahead touch(static_cast<char*>(record_block.Data()), n * sizeof(PuzzleRecord),
                    kReadChunk * sizeof(PuzzleRecord), SortEngine::Threads_For(n) - 1);
  for (std::size_t first = 0; first < n; first += kReadChunk) {
    touch.Ready(first / kReadChunk);
    std::size_t k = std::min(kReadChunk, n - first);
    if (FileError e = file.Read_Records_At(static_cast<int64_t>(first), records + first, k))
      return unchanged(e);
    engine.Take_Keys(first, k);
  }
  engine.Sort_Prefixes();

  return file.Rebuild(
      [&](RebuildOutput& out, int64_t records_now) -> FileError {
        if (records_now != count) return Changed_While_Sorted();
        return engine.Write_In_Order(
            [&out](const void* data, std::size_t bytes) { return out.Write(data, bytes); });
      },
      {.Since = read_version, .Held = records});
}

void Sort_Puzzle_File(SortKey key) {
  std::string_view title = kPicks[static_cast<int>(key)].Title;
  PuzzleFile file(kPuzzleFileNames);
  if (FileError e = file.Open()) {
    Show_Puzzle_File_Not_Found(title, e);
    return;
  }
  Tell_Partial_Record(file);
  platform::Present();
  if (FileError e = Sort_Puzzles(file, key)) Show_File_Error(e);
  // Nothing is written through this handle: a failing close loses nothing.
  (void)file.Close();
}

void Sort_Puzzle_Window(int k) {
  if (k < 1 || k > 4) return;
  const SortPick& pick = kPicks[k - 1];
  Clear_Status_Line();
  Make_Window(12, 16, 68, 20, 11, 0, 2);
  Write_Window_Title(68, 16, pick.Title);
  Write_Center(18, 13, 0, pick.Message);
  Sort_Puzzle_File(pick.Key);
  Remove_Window();
}
