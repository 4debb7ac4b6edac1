#include "puzzles/sort_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/short_string.h"
#include "puzzles/puzzle_file.h"

namespace {

// Records handed out a block at a time: 2 MB, so each block goes straight
// to the file.
constexpr std::size_t kGather = 16384;
constexpr std::size_t kBuckets = 1 << 16;
// Below this many records one thread does it all.
constexpr std::size_t kThreadedFrom = 1 << 15;
// A group of buckets: free, being sorted, sorted.
enum : uint8_t { kFree, kTaken, kSorted };

// Reading a key eight bytes at a time may run up to seven bytes past its
// field, never past the record.
static_assert(offsetof(PuzzleRecord, PuzzleText) + 1 + 50 + 7 <= sizeof(PuzzleRecord));
static_assert(offsetof(PuzzleRecord, PuzzleBy) + 1 + 35 + 7 <= sizeof(PuzzleRecord));
static_assert(offsetof(PuzzleRecord, PuzzleDate) + 1 + 8 + 7 <= sizeof(PuzzleRecord));

// Bytes depth .. depth + 7 of a key, big-endian, zeros past its end. Keys
// compare as these eight-byte words in turn, then by length: a key that is
// a prefix of another has only zeros where the other has its last bytes.
uint64_t Key_Word_At(const char* text, std::size_t length, std::size_t depth) {
  if (length <= depth) return 0;
  uint64_t v;
  std::memcpy(&v, text + depth, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::size_t left = length - depth;
  if (left < 8) v &= ~uint64_t{0} << (8 * (8 - left));
  return v;
}

}  // namespace

KeyField Key_Field(SortKey key) {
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

std::string_view Sort_Key_Text(const PuzzleRecord& record, SortKey key) {
  KeyField field = Key_Field(key);
  const char* f = reinterpret_cast<const char*>(&record) + field.Offset;
  return {f + 1, std::min<std::size_t>(static_cast<uint8_t>(f[0]), field.Capacity)};
}

// The keys of the records held in memory: the length byte (cut to the
// field's capacity) and the text of record i.
class SortEngine::Keys {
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
class SortEngine::BucketSorter {
 public:
  BucketSorter(const Keys& keys, std::size_t scratch_entries)
      : keys_(keys),
        // Not cleared: only as much of it is touched as the largest bucket needs.
        scratch_(std::make_unique_for_overwrite<Wide[]>(scratch_entries)),
        scratch_size_(scratch_entries) {}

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
  std::unique_ptr<Wide[]> scratch_;
  std::size_t scratch_size_;
};

// Finishes the run when no more key bytes are needed to: every key ended,
// or so few entries that comparing whole keys is cheaper.
bool SortEngine::BucketSorter::Settled(Wide* b, Wide* e, std::size_t depth) const {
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

void SortEngine::BucketSorter::Wide_Run(Wide* b, Wide* e, std::size_t depth) const {
  if (Settled(b, e, depth)) return;
  constexpr std::ptrdiff_t kAhead = 16;
  for (Wide* p = b; p < e; ++p) {
    if (e - p > kAhead) __builtin_prefetch(keys_.Text(p[kAhead].Index) + depth);
    std::size_t l = keys_.Length(p->Index);
    p->Hi = Key_Word_At(keys_.Text(p->Index), l, depth);
    p->Lo = Key_Word_At(keys_.Text(p->Index), l, depth + 8);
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

bool SortEngine::BucketSorter::All_Equal(const uint32_t* b, const uint32_t* e) const {
  const std::size_t length = keys_.Length(*b);
  const char* text = keys_.Text(*b);
  for (const uint32_t* p = b + 1; p < e; ++p)
    if (keys_.Length(*p) != length || std::memcmp(keys_.Text(*p), text, length) != 0) return false;
  return true;
}

// Keys equal as far as the shorter goes: shorter first, then later first.
void SortEngine::BucketSorter::By_Length(uint32_t* b, uint32_t* e) const {
  auto before = [this](uint32_t x, uint32_t y) {
    std::size_t lx = keys_.Length(x), ly = keys_.Length(y);
    return lx != ly ? lx < ly : x > y;
  };
  if (!std::is_sorted(b, e, before)) std::sort(b, e, before);
}

void SortEngine::BucketSorter::Sort(uint32_t* b, uint32_t* e, std::size_t depth) {
  const std::size_t n = static_cast<std::size_t>(e - b);
  if (n < 2) return;
  if (n <= scratch_size_) {
    for (std::size_t i = 0; i < n; ++i) scratch_[i].Index = b[i];
    Wide_Run(scratch_.get(), scratch_.get() + n, depth);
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

struct SortEngine::Groups {
  std::vector<std::size_t> Bounds;  // group g is indices Bounds[g] .. Bounds[g + 1]
  std::vector<std::size_t> Bucket_Bounds;
  std::vector<std::size_t> First_Bucket;          // of each group
  std::unique_ptr<std::atomic<uint8_t>[]> State;  // kFree, kTaken, kSorted
  std::atomic<std::size_t> Next{0};
  std::atomic<bool> Stop{false};

  std::size_t Count() const { return Bounds.size() - 1; }
  bool Take(std::size_t g) {
    uint8_t expected = kFree;
    return State[g].compare_exchange_strong(expected, kTaken);
  }
  void Sort(std::size_t g, uint32_t* order, BucketSorter& sorter) {
    for (std::size_t k = First_Bucket[g]; k < First_Bucket[g + 1]; ++k)
      sorter.Sort(order + Bucket_Bounds[k], order + Bucket_Bounds[k + 1], 2);
    State[g].store(kSorted, std::memory_order_release);
    State[g].notify_all();
  }
};

std::size_t SortEngine::Threads_For(std::size_t n) {
  return n < kThreadedFrom ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}
// Each thread's bucket sorter holds up to this many entries; buckets
// larger are split in place.
std::size_t SortEngine::Scratch_For(std::size_t n) {
  return std::clamp<std::size_t>(n / 32, 64, 1 << 17);
}

std::size_t SortEngine::Memory_For(std::size_t n) {
  return n * (sizeof(uint32_t) + sizeof(uint16_t)) +
         Threads_For(n) * (kBuckets * sizeof(std::size_t) + Scratch_For(n) * 20) +
         kGather * sizeof(PuzzleRecord);
}

SortEngine::SortEngine(const PuzzleRecord* records, std::size_t n, SortKey key)
    : records_(records), n_(n), field_(Key_Field(key)), threads_(Threads_For(n)) {}

SortEngine::~SortEngine() = default;

bool SortEngine::Allocate() {
  try {
    keys_ = std::make_unique<Keys>(records_, field_);
    order_ = std::make_unique_for_overwrite<uint32_t[]>(n_);
    buckets_ = std::make_unique_for_overwrite<uint16_t[]>(n_);
    gather_ = std::make_unique_for_overwrite<PuzzleRecord[]>(kGather);
    counts_.assign(threads_, std::vector<std::size_t>(kBuckets, 0));
    for (std::size_t t = 0; t < threads_; ++t)
      sorters_.push_back(std::make_unique<BucketSorter>(*keys_, Scratch_For(n_)));
    groups_ = std::make_unique<Groups>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Each record's bucket, counted per slice of the file (one a thread).
void SortEngine::Take_Keys(std::size_t first, std::size_t count) {
  std::size_t slice = 0;
  while (slice + 1 < threads_ && first >= Slice_Start(slice + 1)) ++slice;
  for (std::size_t i = first; i < first + count; ++i) {
    while (slice + 1 < threads_ && i >= Slice_Start(slice + 1)) ++slice;
    uint32_t b = keys_->Bucket(static_cast<uint32_t>(i));
    buckets_[i] = static_cast<uint16_t>(b);
    ++counts_[slice][b];
  }
}

// Where each slice's records of each bucket go: later slices first, and
// each slice's records placed back to front, so every bucket starts with
// its later records first, the order equal keys end in.
void SortEngine::Sort_Prefixes() {
  Groups& groups = *groups_;
  groups.Bucket_Bounds.resize(kBuckets + 1);
  groups.First_Bucket.push_back(0);
  groups.Bounds.push_back(0);
  for (std::size_t b = 0, at = 0; b < kBuckets; ++b) {
    groups.Bucket_Bounds[b] = at;
    for (std::size_t s = threads_; s-- > 0;) {
      std::size_t here = counts_[s][b];
      counts_[s][b] = at;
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
  auto place = [this](std::size_t s) {
    std::vector<std::size_t>& at = counts_[s];
    for (std::size_t i = Slice_Start(s + 1); i-- > Slice_Start(s);)
      order_[at[buckets_[i]]++] = static_cast<uint32_t>(i);
  };
  {
    std::vector<std::jthread> placers;
    try {
      for (std::size_t s = 1; s < threads_; ++s) placers.emplace_back(place, s);
    } catch (const std::system_error&) {
    }
    place(0);
    for (std::size_t s = placers.size() + 1; s < threads_; ++s) place(s);
  }
  buckets_.reset();
  counts_.clear();
}

// Helpers sort the groups ahead of the writer; the writer sorts a group
// itself when it gets there first. Each group's records go as soon as it
// is in order, so the disk is busy while the rest is sorted.
FileError SortEngine::Write_In_Order(const Write& write) {
  Groups& groups = *groups_;
  uint32_t* order = order_.get();
  auto work = [&](std::size_t t) {
    for (std::size_t g; !groups.Stop.load(std::memory_order_relaxed) &&
                        (g = groups.Next.fetch_add(1)) < groups.Count();)
      if (groups.Take(g)) groups.Sort(g, order, *sorters_[t]);
  };
  // Helpers stop taking groups when the writer stops, and are waited for.
  struct Stop_At_End {
    Groups& g;
    std::vector<std::jthread> workers;
    ~Stop_At_End() { g.Stop = true; }
  } helpers{groups, {}};
  // Called again (the rebuild's second run), every group is sorted already.
  groups.Stop = false;
  groups.Next = 0;
  const bool sorted = groups.Count() == 0 || groups.State[groups.Count() - 1].load() == kSorted;
  try {
    for (std::size_t t = 1; t < threads_ && !sorted; ++t) helpers.workers.emplace_back(work, t);
  } catch (const std::system_error&) {
  }
  PuzzleRecord* gather = gather_.get();
  constexpr std::size_t kAhead = 8;
  std::size_t held = 0;
  for (std::size_t g = 0; g < groups.Count(); ++g) {
    if (groups.Take(g)) {
      groups.Sort(g, order, *sorters_[0]);
    } else {
      uint8_t state;
      while ((state = groups.State[g].load(std::memory_order_acquire)) != kSorted)
        groups.State[g].wait(state);
    }
    for (std::size_t i = groups.Bounds[g], end = groups.Bounds[g + 1]; i < end; ++i) {
      if (i + kAhead < end) {
        const char* next = reinterpret_cast<const char*>(&records_[order[i + kAhead]]);
        __builtin_prefetch(next);
        __builtin_prefetch(next + sizeof(PuzzleRecord) - 1);
      }
      std::memcpy(&gather[held++], &records_[order[i]], sizeof(PuzzleRecord));
      if (held == kGather) {
        if (FileError e = write(gather, held * sizeof(PuzzleRecord))) return e;
        held = 0;
      }
    }
  }
  return write(gather, held * sizeof(PuzzleRecord));
}
