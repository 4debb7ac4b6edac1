#include "puzzles/sort.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/change_log.h"
#include "common/dialogs.h"
#include "common/file_error.h"
#include "common/file_error_window.h"
#include "common/shell.h"
#include "platform/memory.h"
#include "platform/pc.h"
#include "platform/threads.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort_engine.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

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

// How many records one read takes: 65,536 of 126 bytes, about 8 MB.
constexpr std::size_t kReadChunk = 1 << 16;

// The records' memory is fresh from the OS, which clears each page when it
// is first touched. Helpers touch it a chunk at a time ahead of the reads,
// so the clearing is done on their processors, not the reader's. They
// touch only the block and the state they share; should one be given up
// on, the block is never freed (Sort_Puzzles keeps it).
class TouchAhead {
 public:
  // lost: set once a helper is given up on.
  TouchAhead(char* block, std::size_t bytes, std::size_t chunk_bytes, std::size_t helpers,
             bool& lost)
      : state_(std::make_shared<State>(block, bytes, chunk_bytes)), lost_(lost) {
    for (std::size_t t = 0; t < helpers; ++t)
      if (!helpers_.Run([s = state_] { s->Touch(); })) break;  // the reads touch it themselves
  }
  ~TouchAhead() { (void)Finish(); }
  // The helpers stopped and waited for; false when one is given up on.
  [[nodiscard]] bool Finish() {
    state_->Stop = true;
    if (!lost_ && !helpers_.Wait()) lost_ = true;
    return !lost_;
  }
  // Chunk c is not being touched by a helper: the read may go into it.
  // False when the helper touching it goes a bound without a chunk done.
  [[nodiscard]] bool Ready(std::size_t c) {
    State& s = *state_;
    uint8_t state = kUntouched;
    if (s.Chunks[c].compare_exchange_strong(state, kTouched)) return true;
    std::unique_lock<std::mutex> lock(s.Mutex);
    if (platform::Wait_With_Progress(
            s.Touched_Cv, lock, [&] { return s.Chunks[c].load() == kTouched; },
            [&] { return s.Touched; }))
      return true;
    lost_ = true;
    helpers_.Give_Up();
    return false;
  }

 private:
  enum : uint8_t { kUntouched, kTouching, kTouched };
  struct State {
    State(char* block, std::size_t bytes, std::size_t chunk)
        : Block(block), Bytes(bytes), Chunk(chunk), Chunks((bytes + chunk - 1) / chunk) {}
    void Touch() {
      for (std::size_t c = 0; c < Chunks.size() && !Stop; ++c) {
        uint8_t expected = kUntouched;
        if (!Chunks[c].compare_exchange_strong(expected, kTouching)) continue;
        for (std::size_t at = c * Chunk, end = std::min(Bytes, at + Chunk); at < end; at += 4096)
          Block[at] = 0;
        {
          std::lock_guard<std::mutex> lock(Mutex);
          Chunks[c].store(kTouched, std::memory_order_release);
          ++Touched;
        }
        Touched_Cv.notify_all();
      }
    }
    char* const Block;
    const std::size_t Bytes, Chunk;
    std::vector<std::atomic<uint8_t>> Chunks;
    std::atomic<bool> Stop{false};
    std::mutex Mutex;
    std::condition_variable Touched_Cv;
    std::size_t Touched = 0;
  };

  std::shared_ptr<State> state_;
  platform::TaskGroup helpers_;
  bool& lost_;
};

// What a helper given up on may still read: never freed.
template <class T>
struct Kept {
  explicit Kept(std::unique_ptr<T> p) : Held(std::move(p)) {}
  ~Kept() {
    if (Keep) (void)Held.release();
  }
  std::unique_ptr<T> Held;
  bool Keep = false;
};

FileError Helper_Lost() {
  FileError e = File_Failure("sort", kPuzzleFileNames.Data, ETIMEDOUT);
  e.Reason = "A helper thread of the sort stopped answering";
  e.Outcome = Unchanged(kPuzzleFileNames.Data);
  return e;
}

// Whether the records and the sort's memory for them (their keys, at
// least 6 bytes a record) fit in the address space: on a 32-bit system
// that is some 32 million records, and sizes past it would wrap around.
bool Fits_In_Memory(int64_t count) {
  return count <= std::numeric_limits<uint32_t>::max() &&
         static_cast<uint64_t>(count) <= SIZE_MAX / (sizeof(PuzzleRecord) + 8);
}

}  // namespace

// Holds the whole file, takes the keys, then hands the sorted records to
// the rebuild. The records are a mapping of the file where it can be
// mapped (nothing copied, no fresh memory to clear), else read into memory.
FileError Sort_Puzzles(PuzzleFile& file, SortKey key, RebuildReport* report, bool dry_run) {
  int64_t count = file.Record_Count();
  if (report) {
    report->Records = count;
    report->Changed = 0;
  }
  if (count < 2) return {};  // nothing can move
  if (!Fits_In_Memory(count)) return Not_Enough_Memory();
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
  if (report) report->Records = count;
  if (count < 2) return {};
  if (!Fits_In_Memory(count)) return Not_Enough_Memory();
  n = static_cast<std::size_t>(count);
  auto unchanged = [](FileError e) {
    e.Outcome = Unchanged(kPuzzleFileNames.Data);
    return e;
  };

  Kept<platform::dos::Mapping> kept_map(std::make_unique<platform::dos::Mapping>());
  platform::dos::Mapping& mapped = *kept_map.Held;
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
    FileError e = file.Rebuild(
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
        {.Since = read_version,
         .Mapped = &mapped,
         .Whole = whole,
         .Dry_Run = dry_run,
         .Report = report});
    kept_map.Keep = engine.Abandoned();
    return e;
  }

  std::size_t need = n * sizeof(PuzzleRecord) + SortEngine::Memory_For(n) + (1u << 20);
  if (platform::Largest_Free_Block() < need) return Not_Enough_Memory();
  Kept<platform::BigBlock> record_block(
      std::make_unique<platform::BigBlock>(n * sizeof(PuzzleRecord)));
  auto* records = static_cast<PuzzleRecord*>(record_block.Held->Data());
  if (!records) return Not_Enough_Memory();
  SortEngine engine(records, n, key);
  if (!engine.Allocate()) return Not_Enough_Memory();
  {
    // Read a few megabytes at a time, and the keys taken while they are at hand.
    TouchAhead touch(reinterpret_cast<char*>(records), n * sizeof(PuzzleRecord),
                     kReadChunk * sizeof(PuzzleRecord), SortEngine::Threads_For(n) - 1,
                     record_block.Keep);
    for (std::size_t first = 0; first < n; first += kReadChunk) {
      if (!touch.Ready(first / kReadChunk)) return Helper_Lost();
      std::size_t k = std::min(kReadChunk, n - first);
      if (FileError e = file.Read_Records_At(static_cast<int64_t>(first), records + first, k))
        return unchanged(e);
      engine.Take_Keys(first, k);
    }
    if (!touch.Finish()) return Helper_Lost();
  }
  engine.Sort_Prefixes();

  FileError e = file.Rebuild(
      [&](RebuildOutput& out, int64_t records_now) -> FileError {
        if (records_now != count) return Changed_While_Sorted();
        return engine.Write_In_Order(
            [&out](const void* data, std::size_t bytes) { return out.Write(data, bytes); });
      },
      {.Since = read_version, .Held = records, .Dry_Run = dry_run, .Report = report});
  record_block.Keep = record_block.Keep || engine.Abandoned();
  return e;
}

void Sort_Puzzle_File(SortKey key) {
  std::string_view title = Sort_Key_Info(key).Title;
  PuzzleFile file(kPuzzleFileNames);
  if (FileError e = file.Open()) {
    Show_Puzzle_File_Not_Found(title, e);
    return;
  }
  Tell_Partial_Record(file);
  platform::Present();
  RebuildReport report;
  if (FileError e = Sort_Puzzles(file, key, &report)) {
    Show_File_Error(e);
  } else {
    (void)Log_Change(kPuzzleFileNames.Data,
                     Counted_Change("sort by " + std::string(Sort_Key_Info(key).Name) + ": ",
                                    report.Changed, report.Records, "puzzle", "moved"));
  }
  // Nothing is written through this handle: a failing close loses nothing.
  (void)file.Close();
}

void Sort_Puzzle_Window(int k) {
  if (k < 1 || k > static_cast<int>(std::size(kSortKeys))) return;
  const SortKeyInfo& pick = kSortKeys[k - 1];
  Clear_Status_Line();
  Make_Window(12, 16, 68, 20, 11, 0, 2);
  Write_Window_Title(68, 16, pick.Title);
  Write_Center(18, 13, 0, pick.Message);
  Write_Center(19, 7, 0, kUndoPuzzles);
  Sort_Puzzle_File(pick.Key);
  Remove_Window();
}
