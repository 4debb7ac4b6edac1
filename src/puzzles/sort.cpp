#include "puzzles/sort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/file_error.h"
#include "common/shell.h"
#include "common/short_string.h"
#include "platform/memory.h"
#include "platform/pc.h"
#include "puzzles/puzzle_file.h"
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

// Where each key lies in a record, and how long it can be.
struct KeyField {
  std::size_t Offset;
  std::size_t Capacity;
};
KeyField Field_Of(SortKey key) {
  switch (key) {
    case SortKey::Title:
      return {offsetof(PuzzleRecord, PuzzleText), 50};
    case SortKey::Type:
      return {offsetof(PuzzleRecord, PuzzleType), 20};
    case SortKey::Author:
      return {offsetof(PuzzleRecord, PuzzleBy), 35};
    case SortKey::Date:
      return {offsetof(PuzzleRecord, PuzzleDate), 8};
  }
  return {0, 20};
}

// Reading a key eight bytes at a time may run up to seven bytes past its
// field, never past the record.
static_assert(offsetof(PuzzleRecord, PuzzleText) + 1 + 50 + 7 <= sizeof(PuzzleRecord));
static_assert(offsetof(PuzzleRecord, PuzzleBy) + 1 + 35 + 7 <= sizeof(PuzzleRecord));
static_assert(offsetof(PuzzleRecord, PuzzleDate) + 1 + 8 + 7 <= sizeof(PuzzleRecord));

// Bytes depth .. depth + 7 of a key, big-endian, zeros past its end. Keys
// compare as these windows in turn, then by length: a key that is a prefix
// of another has only zeros where the other has its last bytes.
uint64_t Window(const char* text, std::size_t length, std::size_t depth) {
  if (length <= depth) return 0;
  uint64_t v;
  std::memcpy(&v, text + depth, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::size_t left = length - depth;
  if (left < 8) v &= ~uint64_t{0} << (8 * (8 - left));
  return v;
}

// The keys of the records held in memory: the length byte (cut to the
// field's capacity) and the text of record i.
class Keys {
 public:
  Keys(const PuzzleRecord* records, KeyField field)
      : base_(reinterpret_cast<const char*>(records) + field.Offset), capacity_(field.Capacity) {}
  std::size_t Length(uint32_t i) const {
    return std::min<std::size_t>(static_cast<uint8_t>(base_[std::size_t{i} * kStride]), capacity_);
  }
  const char* Text(uint32_t i) const { return base_ + std::size_t{i} * kStride + 1; }
  // The first two bytes, zeros past the key's end: keys in a lower bucket
  // are smaller than every key in a higher one.
  uint32_t Bucket(uint32_t i) const {
    const auto* t = reinterpret_cast<const uint8_t*>(Text(i));
    std::size_t l = Length(i);
    return (l > 0 ? uint32_t{t[0]} << 8 : 0) | (l > 1 ? t[1] : 0);
  }
  // Byte `depth` of the key, plus one; 0 once the key has ended.
  unsigned Byte_At(uint32_t i, std::size_t depth) const {
    return Length(i) > depth ? static_cast<uint8_t>(Text(i)[depth]) + 1u : 0u;
  }

 private:
  static constexpr std::size_t kStride = sizeof(PuzzleRecord);
  const char* base_;
  std::size_t capacity_;
};

// Puts a bucket of record indices (keys agreeing in their first bytes)
// into its final order. One that fits the scratch space goes sixteen key
// bytes a level, reading each record's key only for the level it is at; a
// larger one is first split one key byte at a time, in place, until its
// parts fit, so the memory needed stays the same whatever the file holds.
// Equal keys end with the later record first, whatever order they came in.
class Bucket_Sorter {
 public:
  Bucket_Sorter(const Keys& keys, std::size_t scratch_entries)
      : keys_(keys), scratch_(scratch_entries) {}

  // [b, e) agree in their first `depth` bytes.
  void Sort(uint32_t* b, uint32_t* e, std::size_t depth);

 private:
#pragma pack(push, 4)
  struct Wide {
    uint64_t Hi, Lo;  // the key's bytes depth .. depth + 15
    uint32_t Index;
  };
#pragma pack(pop)

  bool Settled(Wide* b, Wide* e, std::size_t depth) const;
  void Wide_Run(Wide* b, Wide* e, std::size_t depth) const;
  bool All_Equal(const uint32_t* b, const uint32_t* e) const;
  void By_Length(uint32_t* b, uint32_t* e) const;

  const Keys& keys_;
  std::vector<Wide> scratch_;
};

// Finishes the run when no more key bytes are needed to: every key ended,
// or so few entries that comparing whole keys is cheaper.
bool Bucket_Sorter::Settled(Wide* b, Wide* e, std::size_t depth) const {
  std::size_t longest = 0;
  bool same_length = true;
  const std::size_t first = keys_.Length(b->Index);
  for (Wide* p = b; p < e; ++p) {
    std::size_t l = keys_.Length(p->Index);
    same_length = same_length && l == first;
    longest = std::max(longest, l);
  }
  if (longest <= depth) {
    // Whole keys equal but for their lengths.
    auto before = [this, same_length](const Wide& x, const Wide& y) {
      if (!same_length) {
        std::size_t lx = keys_.Length(x.Index), ly = keys_.Length(y.Index);
        if (lx != ly) return lx < ly;
      }
      return x.Index > y.Index;
    };
    if (!std::is_sorted(b, e, before)) std::sort(b, e, before);
    return true;
  }
  if (e - b <= 16) {
    std::sort(b, e, [this, depth](const Wide& x, const Wide& y) {
      std::size_t lx = keys_.Length(x.Index), ly = keys_.Length(y.Index);
      std::string_view kx(keys_.Text(x.Index), lx), ky(keys_.Text(y.Index), ly);
      int c = Compare_Text(kx.substr(std::min(depth, lx)), ky.substr(std::min(depth, ly)));
      if (c != 0) return c < 0;
      return lx != ly ? lx < ly : x.Index > y.Index;
    });
    return true;
  }
  return false;
}

void Bucket_Sorter::Wide_Run(Wide* b, Wide* e, std::size_t depth) const {
  if (Settled(b, e, depth)) return;
  constexpr std::ptrdiff_t kAhead = 16;
  for (Wide* p = b; p < e; ++p) {
    if (e - p > kAhead) __builtin_prefetch(keys_.Text(p[kAhead].Index) + depth);
    std::size_t l = keys_.Length(p->Index);
    p->Hi = Window(keys_.Text(p->Index), l, depth);
    p->Lo = Window(keys_.Text(p->Index), l, depth + 8);
  }
  auto before = [](const Wide& x, const Wide& y) {
    if (x.Hi != y.Hi) return x.Hi < y.Hi;
    if (x.Lo != y.Lo) return x.Lo < y.Lo;
    return x.Index > y.Index;
  };
  // Often the run is one key many times over, already in order.
  if (!std::is_sorted(b, e, before)) std::sort(b, e, before);
  for (Wide* run = b; run < e;) {
    Wide* end = run + 1;
    while (end < e && end->Hi == run->Hi && end->Lo == run->Lo) ++end;
    if (end - run > 1) Wide_Run(run, end, depth + 16);
    run = end;
  }
}

bool Bucket_Sorter::All_Equal(const uint32_t* b, const uint32_t* e) const {
  const std::size_t length = keys_.Length(*b);
  const char* text = keys_.Text(*b);
  for (const uint32_t* p = b + 1; p < e; ++p)
    if (keys_.Length(*p) != length || std::memcmp(keys_.Text(*p), text, length) != 0) return false;
  return true;
}

// Keys equal as far as the shorter goes: shorter first, then later first.
void Bucket_Sorter::By_Length(uint32_t* b, uint32_t* e) const {
  auto before = [this](uint32_t x, uint32_t y) {
    std::size_t lx = keys_.Length(x), ly = keys_.Length(y);
    return lx != ly ? lx < ly : x > y;
  };
  if (!std::is_sorted(b, e, before)) std::sort(b, e, before);
}

void Bucket_Sorter::Sort(uint32_t* b, uint32_t* e, std::size_t depth) {
  const std::size_t n = static_cast<std::size_t>(e - b);
  if (n < 2) return;
  if (n <= scratch_.size()) {
    for (std::size_t i = 0; i < n; ++i) scratch_[i].Index = b[i];
    Wide_Run(scratch_.data(), scratch_.data() + n, depth);
    for (std::size_t i = 0; i < n; ++i) b[i] = scratch_[i].Index;
    return;
  }
  // One key many times over is common in large buckets.
  if (All_Equal(b, e)) return By_Length(b, e);
  std::array<std::size_t, 257> count{};
  for (;;) {
    count.fill(0);
    for (const uint32_t* p = b; p < e; ++p) ++count[keys_.Byte_At(*p, depth)];
    if (count[0] == n) return By_Length(b, e);
    if (std::find(count.begin() + 1, count.end(), n) == count.end()) break;
    ++depth;  // every key has the same byte here
  }
  // In place, one cycle at a time.
  std::array<std::size_t, 257> start, next;
  for (std::size_t c = 0, at = 0; c < 257; ++c) {
    start[c] = next[c] = at;
    at += count[c];
  }
  for (std::size_t c = 0; c < 257; ++c) {
    const std::size_t end = start[c] + count[c];
    while (next[c] < end) {
      uint32_t v = b[next[c]];
      for (unsigned k = keys_.Byte_At(v, depth); k != c; k = keys_.Byte_At(v, depth))
        std::swap(v, b[next[k]++]);
      b[next[c]++] = v;
    }
  }
  // Keys ended here are equal but for their lengths (the bucket's first
  // bytes may have been zeros past a key's end).
  By_Length(b, b + count[0]);
  for (std::size_t c = 1; c < 257; ++c) Sort(b + start[c], b + start[c] + count[c], depth + 1);
}

FileError Not_Enough_Memory() {
  FileError e = File_Failure("sort", kPuzzleFileNames.Data, ENOMEM);
  e.Reason = "Not enough memory to hold the whole file";
  e.Outcome = Unchanged(kPuzzleFileNames.Data);
  return e;
}

constexpr std::size_t kBuckets = 1 << 16;
// Records a read: 8 MB.
constexpr std::size_t kReadChunk = 1 << 16;
// Records written a block at a time: 2 MB, so each block goes straight to
// the file.
constexpr std::size_t kGather = 16384;
// Below this many records one thread does it all.
constexpr std::size_t kThreadedFrom = 1 << 15;

// A chunk of the records' memory: not yet touched, being touched by a
// helper, or ready for the read.
enum : uint8_t { kUntouched, kTouching, kTouched };

// Helpers that touch the records' memory ahead of the reads, so the OS
// clears its pages on their processors rather than on the reading one.
void Touch_Ahead(char* block, std::size_t bytes, std::size_t chunk_bytes,
                 std::vector<std::atomic<uint8_t>>& state) {
  for (std::size_t c = 0; c < state.size(); ++c) {
    uint8_t expected = kUntouched;
    if (!state[c].compare_exchange_strong(expected, kTouching)) continue;
    std::size_t end = std::min(bytes, (c + 1) * chunk_bytes);
    for (std::size_t at = c * chunk_bytes; at < end; at += 4096) block[at] = 0;
    state[c].store(kTouched, std::memory_order_release);
    state[c].notify_all();
  }
}

// The groups of buckets the writer takes in turn, each a range of the
// sorted indices, and who is sorting which.
struct Groups {
  std::vector<std::size_t> Bounds;  // group g is indices Bounds[g] .. Bounds[g + 1]
  std::vector<std::size_t> Bucket_Bounds;
  std::vector<std::size_t> First_Bucket;  // of each group
  std::unique_ptr<std::atomic<uint8_t>[]>
      State;  // kUntouched: free, kTouching: taken, kTouched: sorted
  std::atomic<std::size_t> Next{0};
  std::atomic<bool> Stop{false};

  std::size_t Count() const { return Bounds.size() - 1; }
  bool Take(std::size_t g) {
    uint8_t expected = kUntouched;
    return State[g].compare_exchange_strong(expected, kTouching);
  }
  void Sort(std::size_t g, uint32_t* order, Bucket_Sorter& sorter) {
    for (std::size_t k = First_Bucket[g]; k < First_Bucket[g + 1]; ++k)
      sorter.Sort(order + Bucket_Bounds[k], order + Bucket_Bounds[k + 1], 2);
    State[g].store(kTouched, std::memory_order_release);
    State[g].notify_all();
  }
};

FileError Sort_File(PuzzleFile& file, SortKey key) {
  int64_t count = file.Record_Count();
  if (count < 2) return {};  // nothing can move
  if (count > std::numeric_limits<uint32_t>::max()) return Not_Enough_Memory();
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t threads =
      n < kThreadedFrom ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  // Each thread's bucket sorter holds up to this many entries (20 bytes
  // each); buckets larger are split in place.
  const std::size_t run_entries = std::clamp<std::size_t>(n / 32, 64, 1 << 17);
  std::size_t need = n * (sizeof(PuzzleRecord) + sizeof(uint32_t) + sizeof(uint16_t)) +
                     threads * (kBuckets * sizeof(std::size_t) + run_entries * 20) +
                     kGather * sizeof(PuzzleRecord) + (1u << 20);
  if (platform::Largest_Free_Block() < need) return Not_Enough_Memory();

  // A game node's write while the records are held here must not be lost
  // to the rebuild: it checks the file is still this one.
  platform::dos::Version read_version;
  if (FileError e = file.Current_Version(read_version)) return e;

  platform::BigBlock record_block(n * sizeof(PuzzleRecord));
  auto* records = static_cast<PuzzleRecord*>(record_block.Data());
  if (!records) return Not_Enough_Memory();
  const Keys keys(records, Field_Of(key));
  std::unique_ptr<uint32_t[]> order;
  std::unique_ptr<uint16_t[]> buckets;
  std::unique_ptr<PuzzleRecord[]> gather;
  // Per slice of the file (one a thread): records in each bucket.
  std::vector<std::vector<std::size_t>> counts;
  std::vector<std::unique_ptr<Bucket_Sorter>> sorters;
  Groups groups;
  try {
    order = std::make_unique_for_overwrite<uint32_t[]>(n);
    buckets = std::make_unique_for_overwrite<uint16_t[]>(n);
    gather = std::make_unique_for_overwrite<PuzzleRecord[]>(kGather);
    counts.assign(threads, std::vector<std::size_t>(kBuckets, 0));
    for (std::size_t t = 0; t < threads; ++t)
      sorters.push_back(std::make_unique<Bucket_Sorter>(keys, run_entries));
  } catch (const std::bad_alloc&) {
    return Not_Enough_Memory();
  }
  auto slice_start = [&](std::size_t s) { return s * n / threads; };

  {
    // Read a few megabytes at a time; each record's bucket is counted
    // while it is at hand.
    const std::size_t chunks = (n + kReadChunk - 1) / kReadChunk;
    std::vector<std::atomic<uint8_t>> touched(chunks);
    std::vector<std::jthread> helpers;
    char* block = static_cast<char*>(record_block.Data());
    try {
      for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(Touch_Ahead, block, n * sizeof(PuzzleRecord),
                             kReadChunk * sizeof(PuzzleRecord), std::ref(touched));
    } catch (const std::system_error&) {
      // Fewer helpers, or none: the reads touch the memory themselves.
    }
    std::size_t slice = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
      uint8_t state = kUntouched;
      if (!touched[c].compare_exchange_strong(state, kTouched)) {
        while ((state = touched[c].load(std::memory_order_acquire)) != kTouched)
          touched[c].wait(state);
      }
      const std::size_t first = c * kReadChunk, k = std::min(kReadChunk, n - first);
      if (FileError e = file.Read_Records_At(static_cast<int64_t>(first), records + first, k)) {
        e.Outcome = Unchanged(kPuzzleFileNames.Data);
        return e;
      }
      for (std::size_t i = first; i < first + k; ++i) {
        while (slice + 1 < threads && i >= slice_start(slice + 1)) ++slice;
        uint32_t b = keys.Bucket(static_cast<uint32_t>(i));
        buckets[i] = static_cast<uint16_t>(b);
        ++counts[slice][b];
      }
    }
  }

  // Where each slice's records of each bucket go: later slices first, and
  // each slice's records placed back to front, so every bucket starts with
  // its later records first, the order equal keys end in.
  groups.Bucket_Bounds.resize(kBuckets + 1);
  groups.First_Bucket.push_back(0);
  groups.Bounds.push_back(0);
  for (std::size_t b = 0, at = 0; b < kBuckets; ++b) {
    groups.Bucket_Bounds[b] = at;
    for (std::size_t s = threads; s-- > 0;) {
      std::size_t here = counts[s][b];
      counts[s][b] = at;
      at += here;
    }
    groups.Bucket_Bounds[b + 1] = at;
    // A group is about one write's worth of records.
    if (at - groups.Bounds.back() >= kGather || (b + 1 == kBuckets && at > groups.Bounds.back())) {
      groups.Bounds.push_back(at);
      groups.First_Bucket.push_back(b + 1);
    }
  }
  groups.State = std::make_unique<std::atomic<uint8_t>[]>(groups.Count());
  auto place = [&](std::size_t s) {
    std::vector<std::size_t>& at = counts[s];
    for (std::size_t i = slice_start(s + 1); i-- > slice_start(s);)
      order[at[buckets[i]]++] = static_cast<uint32_t>(i);
  };
  {
    std::vector<std::jthread> placers;
    try {
      for (std::size_t s = 1; s < threads; ++s) placers.emplace_back(place, s);
    } catch (const std::system_error&) {
    }
    place(0);
    for (std::size_t s = placers.size() + 1; s < threads; ++s) place(s);
  }
  buckets.reset();
  counts.clear();

  // Helpers sort the groups ahead of the writer; the writer sorts a group
  // itself when it gets there first. Each group's records are written as
  // soon as it is in order, so the disk is busy while the rest is sorted.
  std::vector<std::jthread> workers;
  auto work = [&](std::size_t t) {
    for (std::size_t g; !groups.Stop.load(std::memory_order_relaxed) &&
                        (g = groups.Next.fetch_add(1)) < groups.Count();)
      if (groups.Take(g)) groups.Sort(g, order.get(), *sorters[t]);
  };
  return file.Rebuild(
      [&](Replacement& out, int64_t records_now) -> FileError {
        if (records_now != count) {
          FileError e = File_Failure("sort", kPuzzleFileNames.Data, EAGAIN);
          e.Reason = "The file changed while it was being sorted";
          return e;
        }
        try {
          for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work, t);
        } catch (const std::system_error&) {
        }
        // Helpers stop taking groups when the writer stops.
        struct Stop_At_End {
          Groups& g;
          ~Stop_At_End() { g.Stop = true; }
        } stop{groups};
        constexpr std::size_t kAhead = 8;
        std::size_t held = 0;
        for (std::size_t g = 0; g < groups.Count(); ++g) {
          if (groups.Take(g)) {
            groups.Sort(g, order.get(), *sorters[0]);
          } else {
            uint8_t state;
            while ((state = groups.State[g].load(std::memory_order_acquire)) != kTouched)
              groups.State[g].wait(state);
          }
          for (std::size_t i = groups.Bounds[g], end = groups.Bounds[g + 1]; i < end; ++i) {
            if (i + kAhead < end) {
              const char* next = reinterpret_cast<const char*>(&records[order[i + kAhead]]);
              __builtin_prefetch(next);
              __builtin_prefetch(next + sizeof(PuzzleRecord) - 1);
            }
            std::memcpy(&gather[held++], &records[order[i]], sizeof(PuzzleRecord));
            if (held == kGather) {
              if (FileError e = out.Write(gather.get(), held * sizeof(PuzzleRecord))) return e;
              held = 0;
            }
          }
        }
        return out.Write(gather.get(), held * sizeof(PuzzleRecord));
      },
      read_version);
}

}  // namespace

std::string_view Sort_Key_Text(const PuzzleRecord& r, SortKey key) {
  switch (key) {
    case SortKey::Title:
      return r.PuzzleText.View();
    case SortKey::Type:
      return r.PuzzleType.View();
    case SortKey::Author:
      return r.PuzzleBy.View();
    case SortKey::Date:
      return r.PuzzleDate.View();
  }
  return {};
}

FileError Sort_Puzzles(PuzzleFile& file, SortKey key) {
  return Sort_File(file, key);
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
