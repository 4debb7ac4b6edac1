#include "puzzles/sort_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "common/short_string.h"
#include "platform/threads.h"
#include "puzzles/puzzle_file.h"

namespace {

// Records handed out a block at a time: 1 MB, as much as one write takes
// (and half the fresh memory of 2 MB blocks, which a small file notices).
// A small file's blocks are smaller still: what it gathers into is fresh
// memory, each page of it cleared by the OS when first touched.
constexpr std::size_t kGather = 8192;
constexpr std::size_t kLeastGather = 512;
// Buckets by a key's first two bytes; a file too small for helper threads
// goes by its first byte only, so that its count tables (and the passes
// over them) stay small beside the file.
constexpr std::size_t kBuckets = 1 << 16;
constexpr std::size_t kSmallBuckets = 1 << 8;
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
  // The first byte alone, zero past the key's end.
  uint32_t Small_Bucket(uint32_t i) const {
    return Length(i) > 0 ? static_cast<uint8_t>(Text(i)[0]) : 0u;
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

namespace {

// A stretch of the order to sort: the entries from Begin up to the next
// part's, whose keys agree in their first Depth bytes; kDone once in order.
struct Part {
  std::size_t Begin;
  uint32_t Depth;
};
constexpr uint32_t kDone = ~uint32_t{0};
constexpr std::size_t kReadAhead = 16;  // entries read ahead of the one at hand

}  // namespace

// Copies the records of a block of the final order into place on a few
// threads at once: those are random reads, as quick as the memory answers
// them, and several threads keep more of them under way. A block is cut
// into slices; the pool's helpers and the caller take the slices in turn.
// What the helpers touch is the state below (shared with them), the
// records, the moved runs and the block being filled: should one be given
// up on, the engine keeps its memory and its caller the records' (see
// SortEngine::Abandoned).
class Gatherer {
 public:
  Gatherer(const PuzzleRecord* records, const std::vector<SortEngine::Moved>& moved,
           std::size_t helpers)
      : state_(std::make_shared<State>(records, moved)) {
    for (std::size_t t = 0; t < helpers; ++t)
      if (!helpers_.Run([s = state_] { s->Help(); })) break;  // the caller copies the rest
  }
  ~Gatherer() { (void)Finish(); }
  // Starts putting records[order[from .. to)] at out; Wait() for them.
  // One block at a time: the one before is waited for.
  void Start(const uint32_t* order, std::size_t from, std::size_t to, PuzzleRecord* out) {
    State& s = *state_;
    {
      std::lock_guard<std::mutex> lock(s.Mutex);
      s.Order = order + from;
      s.Out = out;
      s.Count = to - from;
      s.Slices = (to - from + kSlice - 1) / kSlice;
      s.Next = s.Done = 0;
    }
    s.Work.notify_all();
  }
  // False when a helper holding a slice of the block goes a bound without
  // finishing one.
  [[nodiscard]] bool Wait() {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.Mutex);
    while (s.Take_One(lock)) {
    }
    return platform::Wait_With_Progress(
        s.Ended, lock, [&s] { return s.Done == s.Slices; }, [&s] { return s.Done; });
  }
  // The helpers stopped and waited for; false when one is given up on.
  [[nodiscard]] bool Finish() {
    if (finished_) return true;
    finished_ = true;
    {
      std::lock_guard<std::mutex> lock(state_->Mutex);
      state_->Stop = true;
    }
    state_->Work.notify_all();
    return helpers_.Wait();
  }
  void Give_Up() {
    finished_ = true;
    helpers_.Give_Up();
  }

 private:
  static constexpr std::size_t kSlice = 512;
  static constexpr std::size_t kAhead = 16;

  struct State {
    State(const PuzzleRecord* records, const std::vector<SortEngine::Moved>& moved)
        : Records(records), Moved(moved) {}
    const PuzzleRecord* const Records;
    const std::vector<SortEngine::Moved> Moved;  // a copy: the caller's may go
    std::mutex Mutex;
    std::condition_variable Work, Ended;
    const uint32_t* Order = nullptr;
    PuzzleRecord* Out = nullptr;
    std::size_t Count = 0, Slices = 0, Next = 0, Done = 0;
    bool Stop = false;

    // Copies one slice of the block under way; false when none is left.
    bool Take_One(std::unique_lock<std::mutex>& lock) {
      if (Next >= Slices) return false;
      const std::size_t slice = Next++;
      const uint32_t* order = Order;
      PuzzleRecord* out = Out;
      const std::size_t from = slice * kSlice, to = std::min(Count, from + kSlice);
      lock.unlock();
      for (std::size_t i = from; i < to; ++i) {
        if (i + kAhead < to) {
          const char* next = Where(order[i + kAhead]);
          __builtin_prefetch(next);
          __builtin_prefetch(next + 64);
          __builtin_prefetch(next + sizeof(PuzzleRecord) - 1);
        }
        std::memcpy(&out[i], Where(order[i]), sizeof(PuzzleRecord));
      }
      lock.lock();
      if (++Done == Slices) Ended.notify_all();
      return true;
    }
    // A helper waits for blocks while the engine writes; one that sees none
    // for a whole bound has outlived its work.
    void Help() {
      std::unique_lock<std::mutex> lock(Mutex);
      while (!Stop) {
        if (Take_One(lock)) continue;
        if (!Work.wait_for(lock, platform::Wait_Bound(), [this] { return Stop || Next < Slices; }))
          return;
      }
    }
    // Where record i is read.
    const char* Where(uint32_t i) const {
      if (!Moved.empty()) {
        auto m =
            std::upper_bound(Moved.begin(), Moved.end(), std::size_t{i},
                             [](std::size_t x, const SortEngine::Moved& r) { return x < r.First; });
        if (m != Moved.begin() && i < (--m)->End)
          return m->At + (i - m->First) * sizeof(PuzzleRecord);
      }
      return reinterpret_cast<const char*>(&Records[i]);
    }
  };

  std::shared_ptr<State> state_;
  platform::TaskGroup helpers_;
  bool finished_ = false;
};

// Puts record indices whose keys agree in their first bytes into their
// final order. A run that fits the scratch space goes fifteen key bytes a
// level, each entry carrying those bytes and where its key ends, so only
// the entries still equal go on to the next level and each record is read
// once a level. A larger run is first split one key byte at a time, in
// place, until its parts fit, so the memory needed stays the same whatever
// the file holds. Equal keys end with the later record first, whatever
// order they came in.
class SortEngine::BucketSorter {
 public:
  BucketSorter(const Keys& keys, std::size_t scratch_entries)
      : keys_(keys),
        // Not cleared: only as much of it is touched as the largest run needs.
        scratch_(std::make_unique_for_overwrite<Wide[]>(scratch_entries)),
        scratch_size_(scratch_entries) {}

  std::size_t Fits() const { return scratch_size_; }
  // Memory a sorter of that many scratch entries takes.
  static std::size_t Memory(std::size_t scratch_entries);
  // Splits [b, e), keys agreeing in their first `depth` bytes, into parts
  // in order, each of at most Fits() entries or already in order; hands
  // each to emit(begin, end, depth).
  template <class Emit>
  void Split(uint32_t* b, uint32_t* e, std::size_t depth, const Emit& emit);
  // [b, e) agree in their first `depth` bytes; at most Fits() of them.
  void Sort(uint32_t* b, uint32_t* e, std::size_t depth);

 private:
#pragma pack(push, 4)
  struct Wide {
    uint64_t Hi;  // the key's bytes depth .. depth + 7
    uint64_t Lo;  // bytes depth + 8 .. depth + 14, then min(length, depth + 16)
    uint32_t Index;
  };
#pragma pack(pop)
  static constexpr std::size_t kLevel = 15;  // key bytes a level

  // A level's distinct keys, each with its count and then where its
  // entries go; one table a level.
  struct Slot {
    uint64_t Hi, Lo;
    uint32_t Count, At;
  };
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::size_t kTables = 4;  // levels of a 50-byte key
  struct Table {
    std::array<Slot, kSlots> Slots{};  // Count 0: free
    std::array<uint16_t, kSlots / 2> Used;
  };

  void Wide_Run(Wide* b, Wide* e, uint32_t* out, std::size_t depth, std::size_t level);
  bool Deal(Wide* b, Wide* e, uint32_t* out, std::size_t depth, std::size_t level);
  void Rest(Wide* b, Wide* e, uint32_t* out, std::size_t depth, std::size_t level);
  bool All_Equal(const uint32_t* b, const uint32_t* e) const;
  void By_Length(uint32_t* b, uint32_t* e) const;
  void Prefetch(uint32_t i, std::size_t depth) const {
    __builtin_prefetch(keys_.Text(i) - 1);
    __builtin_prefetch(keys_.Text(i) + depth);
  }

  const Keys& keys_;
  std::unique_ptr<Wide[]> scratch_;
  std::size_t scratch_size_;
  // Taken when a run is first dealt (most runs of a small file never are).
  std::unique_ptr<Table[]> tables_;
};

std::size_t SortEngine::BucketSorter::Memory(std::size_t scratch_entries) {
  return scratch_entries * sizeof(Wide) + kTables * sizeof(Table);
}

// Within a level, keys equal in its bytes are ordered by where they end:
// one ending there is a prefix of every longer one (the bytes past a key's
// end read as zeros). Only those going on past the level need the next.
// The run's final order goes to out.
void SortEngine::BucketSorter::Wide_Run(Wide* b, Wide* e, uint32_t* out, std::size_t depth,
                                        std::size_t level) {
  const uint64_t going_on = depth + kLevel + 1;
  for (Wide* p = b; p < e; ++p) {
    if (static_cast<std::size_t>(e - p) > kReadAhead) Prefetch(p[kReadAhead].Index, depth);
    const char* text = keys_.Text(p->Index);
    std::size_t l = keys_.Length(p->Index);
    p->Hi = Key_Word_At(text, l, depth);
    p->Lo = (Key_Word_At(text, l, depth + 8) & ~uint64_t{0xFF}) | std::min<uint64_t>(l, going_on);
  }
  if (Deal(b, e, out, depth, level)) return;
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
    uint32_t* to = out + (run - b);
    if (end - run > 1 && (run->Lo & 0xFF) == going_on) {
      Rest(run, end, to, depth + kLevel, level + 1);
    } else {
      for (Wide* p = run; p < end; ++p) *to++ = p->Index;
    }
    run = end;
  }
}

// A run of few distinct keys, each many times over (titles often begin
// alike), its entries later first: each distinct key is ordered once and
// the entries dealt out in that order, which keeps the later first. False,
// with nothing changed, for a run not like that.
bool SortEngine::BucketSorter::Deal(Wide* b, Wide* e, uint32_t* out, std::size_t depth,
                                    std::size_t level) {
  const std::size_t n = static_cast<std::size_t>(e - b);
  if (n < 256 || level >= kTables) return false;
  if (!tables_) {
    try {
      tables_ = std::make_unique<Table[]>(kTables);
    } catch (const std::bad_alloc&) {
      return false;  // sorted without them
    }
  }
  Table& table = tables_[level];
  const std::size_t most = std::min(table.Used.size(), n / 8);
  auto slot_of = [&table](const Wide& w) {
    uint64_t h = (w.Hi ^ (w.Lo * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    std::size_t at = h >> 54;  // of kSlots
    while (table.Slots[at].Count != 0 && (table.Slots[at].Hi != w.Hi || table.Slots[at].Lo != w.Lo))
      at = (at + 1) % kSlots;
    return at;
  };
  std::size_t used = 0;
  auto clear = [&] {
    for (std::size_t u = 0; u < used; ++u) table.Slots[table.Used[u]].Count = 0;
  };
  for (Wide* p = b; p < e; ++p) {
    Slot& slot = table.Slots[slot_of(*p)];
    if (slot.Count++ == 0) {
      if (used == most) return slot.Count = 0, clear(), false;
      slot.Hi = p->Hi;
      slot.Lo = p->Lo;
      table.Used[used++] = static_cast<uint16_t>(&slot - table.Slots.data());
    }
  }
  auto first = table.Used.begin(), last = first + static_cast<std::ptrdiff_t>(used);
  std::sort(first, last, [&table](uint16_t x, uint16_t y) {
    const Slot &sx = table.Slots[x], &sy = table.Slots[y];
    return sx.Hi != sy.Hi ? sx.Hi < sy.Hi : sx.Lo < sy.Lo;
  });
  uint32_t at = 0;
  for (auto u = first; u < last; ++u) {
    table.Slots[*u].At = at;
    at += table.Slots[*u].Count;
  }
  for (Wide* p = b; p < e; ++p) out[table.Slots[slot_of(*p)].At++] = p->Index;
  // The entries still equal go on to the next level, in the scratch space
  // just dealt from.
  const uint64_t going_on = depth + kLevel + 1;
  for (auto u = first; u < last; ++u) {
    Slot& slot = table.Slots[*u];
    const uint32_t count = slot.Count, start = slot.At - count;
    slot.Count = 0;
    if (count > 1 && (slot.Lo & 0xFF) == going_on) {
      for (uint32_t i = start; i < start + count; ++i) b[i].Index = out[i];
      Rest(b + start, b + start + count, out + start, depth + kLevel, level + 1);
    }
  }
  return true;
}

// Every key of [b, e) goes on past `depth`; so few are compared whole.
void SortEngine::BucketSorter::Rest(Wide* b, Wide* e, uint32_t* out, std::size_t depth,
                                    std::size_t level) {
  if (e - b > 16) return Wide_Run(b, e, out, depth, level);
  // Compared from copies: the records may be a mapping of a file another
  // program writes, and a sort whose keys change under it may run wild.
  struct Copy {
    uint32_t Index;
    uint8_t From, Length;  // the key's bytes past depth, in Text
    char Text[64];
    std::string_view Key() const { return {Text + From, Length}; }
  };
  std::array<Copy, 16> copies;
  const std::size_t n = static_cast<std::size_t>(e - b);
  for (std::size_t i = 0; i < n; ++i) {
    Copy& c = copies[i];
    c.Index = b[i].Index;
    const std::size_t l = keys_.Length(c.Index);
    std::memcpy(c.Text, keys_.Text(c.Index), l);
    const std::size_t from = std::min(depth, l);
    c.From = static_cast<uint8_t>(from);
    c.Length = static_cast<uint8_t>(l - from);
  }
  std::sort(copies.begin(), copies.begin() + static_cast<std::ptrdiff_t>(n),
            [](const Copy& x, const Copy& y) {
              int c = Compare_Text(x.Key(), y.Key());
              return c != 0 ? c < 0 : x.Index > y.Index;
            });
  for (std::size_t i = 0; i < n; ++i) *out++ = copies[i].Index;
}

bool SortEngine::BucketSorter::All_Equal(const uint32_t* b, const uint32_t* e) const {
  const std::size_t length = keys_.Length(*b);
  const char* text = keys_.Text(*b);
  for (const uint32_t* p = b + 1; p < e; ++p) {
    if (static_cast<std::size_t>(e - p) > kReadAhead) Prefetch(p[kReadAhead], 0);
    if (keys_.Length(*p) != length || std::memcmp(keys_.Text(*p), text, length) != 0) return false;
  }
  return true;
}

// Keys equal as far as the shorter goes: shorter first, then later first.
void SortEngine::BucketSorter::By_Length(uint32_t* b, uint32_t* e) const {
  auto before = [this](uint32_t x, uint32_t y) {
    std::size_t lx = keys_.Length(x), ly = keys_.Length(y);
    return lx != ly ? lx < ly : x > y;
  };
  if (std::is_sorted(b, e, before)) return;
  // Sorted on copies of the lengths (see Rest): the length above, the
  // index turned so the later comes first below.
  std::vector<uint64_t> keyed(static_cast<std::size_t>(e - b));
  for (std::size_t i = 0; i < keyed.size(); ++i)
    keyed[i] = uint64_t{keys_.Length(b[i])} << 32 | (~b[i] & 0xFFFFFFFFu);
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size(); ++i) b[i] = ~static_cast<uint32_t>(keyed[i]);
}

template <class Emit>
void SortEngine::BucketSorter::Split(uint32_t* b, uint32_t* e, std::size_t depth,
                                     const Emit& emit) {
  const std::size_t n = static_cast<std::size_t>(e - b);
  if (n <= scratch_size_) return emit(b, e, depth);
  // One key many times over is common in large buckets.
  if (All_Equal(b, e)) {
    if (!std::is_sorted(b, e, std::greater<>())) std::sort(b, e, std::greater<>());
    return emit(b, e, kDone);
  }
  // Each entry's byte kept while counting, where the scratch space holds
  // them: one byte each, the key's byte, or 255 for a key ended (told from
  // a byte 255 by the counts, unless the run has both).
  uint8_t* digits =
      n <= scratch_size_ * sizeof(Wide) ? reinterpret_cast<uint8_t*>(scratch_.get()) : nullptr;
  std::array<std::size_t, 257> count{};
  auto count_at = [&](std::size_t i, std::size_t at) {
    unsigned k = keys_.Byte_At(b[i], at);
    ++count[k];
    if (digits) digits[i] = static_cast<uint8_t>(k - 1);
  };
  auto word = [this](uint32_t i, std::size_t at) {
    return Key_Word_At(keys_.Text(i), keys_.Length(i), at);
  };
  // The bytes every key shares are skipped a word at a time. The bytes
  // the first few keys share are likely shared by all: the byte after them
  // is counted in the same pass, and again only where that was wrong.
  for (;;) {
    const uint64_t first = word(*b, depth);
    unsigned guess = 8;
    for (const uint32_t* p = b + 1; p < b + std::min<std::size_t>(n, 64); ++p)
      if (uint64_t x = word(*p, depth) ^ first)
        guess = std::min<unsigned>(guess, std::countl_zero(x) / 8);
    unsigned shared = guess;
    std::size_t longest = 0;
    count.fill(0);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kReadAhead < n) Prefetch(b[i + kReadAhead], depth);
      std::size_t l = keys_.Length(b[i]);
      longest = std::max(longest, l);
      if (uint64_t x = Key_Word_At(keys_.Text(b[i]), l, depth) ^ first)
        shared = std::min<unsigned>(shared, std::countl_zero(x) / 8);
      if (guess < 8) count_at(i, depth + guess);
    }
    if (shared == 8) {
      if (longest <= depth + 8) {  // equal but for their lengths
        By_Length(b, e);
        return emit(b, e, kDone);
      }
      depth += 8;
      continue;
    }
    // Some key differs from the first in the byte after those shared.
    depth += shared;
    if (shared == guess) break;
    count.fill(0);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kReadAhead < n) Prefetch(b[i + kReadAhead], depth);
      count_at(i, depth);
    }
    break;
  }
  if (count[0] != 0 && count[256] != 0) digits = nullptr;
  const bool byte_255 = count[256] != 0;
  // The entry's byte plus one, 0 for a key ended, as Byte_At gives it.
  auto digit = [&](uint32_t v, uint8_t kept) -> unsigned {
    if (!digits) return keys_.Byte_At(v, depth);
    return kept == 255 && !byte_255 ? 0u : kept + 1u;
  };
  // In place, one cycle at a time.
  std::array<std::size_t, 257> start, next;
  for (std::size_t c = 0, at = 0; c < 257; ++c) {
    start[c] = next[c] = at;
    at += count[c];
  }
  for (std::size_t c = 0; c < 257; ++c) {
    const std::size_t end = start[c] + count[c];
    while (next[c] < end) {
      const std::size_t at = next[c];
      uint32_t v = b[at];
      uint8_t dv = digits ? digits[at] : 0;
      for (unsigned k = digit(v, dv); k != c; k = digit(v, dv)) {
        // A key read again may have changed since it was counted (see
        // Rest): it stays here rather than run past its bucket's end.
        if (next[k] == start[k] + count[k]) break;
        const std::size_t to = next[k]++;
        std::swap(v, b[to]);
        if (digits) std::swap(dv, digits[to]);
      }
      b[at] = v;
      if (digits) digits[at] = dv;
      ++next[c];
    }
  }
  // Keys ended here are equal but for their lengths (the bucket's first
  // bytes may have been zeros past a key's end).
  if (count[0] != 0) {
    By_Length(b, b + count[0]);
    emit(b, b + count[0], kDone);
  }
  for (std::size_t c = 1; c < 257; ++c)
    if (count[c] != 0) Split(b + start[c], b + start[c] + count[c], depth + 1, emit);
}

void SortEngine::BucketSorter::Sort(uint32_t* b, uint32_t* e, std::size_t depth) {
  const std::size_t n = static_cast<std::size_t>(e - b);
  if (n < 2 || depth == kDone) return;
  // Later first, as a bucket starts, so runs of few keys can be dealt out.
  if (!std::is_sorted(b, e, std::greater<>())) std::sort(b, e, std::greater<>());
  for (std::size_t i = 0; i < n; ++i) scratch_[i].Index = b[i];
  Wide_Run(scratch_.get(), scratch_.get() + n, b, depth, 0);
}

struct SortEngine::Groups {
  std::vector<std::size_t> Bounds;                // group g is indices Bounds[g] .. Bounds[g + 1]
  std::vector<Part> Parts;                        // in order, then one where the last ends
  std::vector<std::size_t> First_Part;            // of each group
  std::unique_ptr<std::atomic<uint8_t>[]> State;  // kFree, kTaken, kSorted
  std::atomic<std::size_t> Next{0};
  std::atomic<bool> Stop{false};
  // Told each time a group is sorted; Sorted counts them (the progress a
  // wait for one looks for).
  std::mutex Mutex;
  std::condition_variable Sorted_Cv;
  std::size_t Sorted = 0;

  std::size_t Count() const { return Bounds.size() - 1; }
  bool Take(std::size_t g) {
    uint8_t expected = kFree;
    return State[g].compare_exchange_strong(expected, kTaken);
  }
  void Sort(std::size_t g, uint32_t* order, BucketSorter& sorter) {
    for (std::size_t k = First_Part[g]; k < First_Part[g + 1]; ++k)
      sorter.Sort(order + Parts[k].Begin, order + Parts[k + 1].Begin, Parts[k].Depth);
    {
      std::lock_guard<std::mutex> lock(Mutex);
      State[g].store(kSorted, std::memory_order_release);
      ++Sorted;
    }
    Sorted_Cv.notify_all();
  }
  // False when the helper sorting g goes a bound without any group sorted.
  bool Wait_Sorted(std::size_t g) {
    std::unique_lock<std::mutex> lock(Mutex);
    return platform::Wait_With_Progress(
        Sorted_Cv, lock, [&] { return State[g].load(std::memory_order_acquire) == kSorted; },
        [this] { return Sorted; });
  }
};

// Threads that gather beside the sorters' (which share the machine with them
// while the first groups are still being sorted).
std::size_t Gather_Helpers(std::size_t sorters) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min<std::size_t>(4, cores > sorters ? cores - sorters : 0);
}

std::size_t SortEngine::Threads_For(std::size_t n) {
  return n < kThreadedFrom ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}
// Each thread's bucket sorter holds up to this many entries; buckets
// larger are split in place.
std::size_t SortEngine::Scratch_For(std::size_t n) {
  return std::clamp<std::size_t>(n / 32, 64, 1 << 17);
}

std::size_t SortEngine::Buckets_For(std::size_t n) {
  return Threads_For(n) == 1 ? kSmallBuckets : kBuckets;
}

// Records a block of the output holds: a write's worth, or an eighth of a
// small file (so that its fresh memory stays a small part of the file's).
std::size_t SortEngine::Block_For(std::size_t n) {
  return std::clamp<std::size_t>(n / 8, kLeastGather, kGather);
}

// Gathering blocks on helper threads takes two of them (one filled while
// the other is written); without helpers one is enough.
std::size_t SortEngine::Gather_Buffers(std::size_t n) {
  return n < kThreadedFrom ? 1 : 2;
}

std::size_t SortEngine::Memory_For(std::size_t n) {
  const std::size_t buckets = Buckets_For(n);
  return n * (sizeof(uint32_t) + sizeof(uint16_t)) + (buckets + 1) * sizeof(uint32_t) +
         Threads_For(n) * (buckets * sizeof(uint32_t) + BucketSorter::Memory(Scratch_For(n))) +
         Gather_Buffers(n) * Block_For(n) * sizeof(PuzzleRecord);
}

SortEngine::SortEngine(const PuzzleRecord* records, std::size_t n, SortKey key)
    : records_(records),
      n_(n),
      field_(Key_Field(key)),
      threads_(Threads_For(n)),
      buckets_count_(Buckets_For(n)),
      prefix_(buckets_count_ == kBuckets ? 2 : 1),
      block_(Block_For(n)) {}

SortEngine::~SortEngine() {
  if (!abandoned_) return;
  // A helper given up on may still read or write these: they are never freed.
  (void)keys_.release();
  (void)order_.release();
  for (auto& s : sorters_) (void)s.release();
  (void)groups_.release();
  (void)gather_.release();
}

bool SortEngine::Allocate() {
  try {
    keys_ = std::make_unique<Keys>(records_, field_);
    order_ = std::make_unique_for_overwrite<uint32_t[]>(n_);
    buckets_ = std::make_unique_for_overwrite<uint16_t[]>(n_);
    gather_ = std::make_unique_for_overwrite<PuzzleRecord[]>(Gather_Buffers(n_) * block_);
    counts_.assign(threads_, std::vector<uint32_t>(buckets_count_, 0));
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
    const auto at = static_cast<uint32_t>(i);
    uint32_t b = prefix_ == 2 ? keys_->Bucket(at) : keys_->Small_Bucket(at);
    buckets_[i] = static_cast<uint16_t>(b);
    ++counts_[slice][b];
  }
}

void SortEngine::Take_All_Keys() {
  platform::On_Threads(threads_, [this](std::size_t s) {
    Take_Keys(Slice_Start(s), Slice_Start(s + 1) - Slice_Start(s));
  });
}

bool SortEngine::Mostly_Out_Of_Order() const {
  std::size_t falls = 0;
  for (std::size_t i = 1; i < n_; ++i) falls += buckets_[i] < buckets_[i - 1];
  return falls >= n_ / 8;
}

// Where each slice's records of each bucket go: later slices first, and
// each slice's records placed back to front, so every bucket starts with
// its later records first, the order equal keys end in.
void SortEngine::Sort_Prefixes() {
  // Counts and places fit 32 bits: there are fewer than 2^32 records.
  const std::size_t buckets = buckets_count_;
  std::vector<uint32_t> bucket_bounds(buckets + 1);
  for (uint32_t b = 0, at = 0; b < buckets; ++b) {
    bucket_bounds[b] = at;
    for (std::size_t s = threads_; s-- > 0;) {
      uint32_t here = counts_[s][b];
      counts_[s][b] = at;
      at += here;
    }
    bucket_bounds[b + 1] = at;
  }
  auto place = [this](std::size_t s) {
    std::vector<uint32_t>& at = counts_[s];
    for (std::size_t i = Slice_Start(s + 1); i-- > Slice_Start(s);)
      order_[at[buckets_[i]]++] = static_cast<uint32_t>(i);
  };
  platform::On_Threads(threads_, place);
  buckets_.reset();
  counts_.clear();

  // Buckets too large to sort in one piece are split now, several at a
  // time, so that all threads share in sorting their parts.
  std::vector<std::size_t> large;
  for (std::size_t b = 0; b < buckets; ++b)
    if (bucket_bounds[b + 1] - bucket_bounds[b] > sorters_[0]->Fits()) large.push_back(b);
  std::vector<std::vector<Part>> pieces(large.size());
  std::atomic<std::size_t> next_large{0};
  uint32_t* order = order_.get();
  platform::On_Threads(std::min(threads_, large.size()), [&](std::size_t t) {
    for (std::size_t j; (j = next_large.fetch_add(1)) < large.size();) {
      auto emit = [&](uint32_t* b, uint32_t*, uint32_t depth) {
        pieces[j].push_back({static_cast<std::size_t>(b - order), depth});
      };
      sorters_[t]->Split(order + bucket_bounds[large[j]], order + bucket_bounds[large[j] + 1],
                         prefix_, emit);
    }
  });

  Groups& groups = *groups_;
  for (std::size_t b = 0, j = 0; b < buckets; ++b) {
    if (j < large.size() && large[j] == b) {
      groups.Parts.insert(groups.Parts.end(), pieces[j].begin(), pieces[j].end());
      ++j;
    } else if (bucket_bounds[b + 1] > bucket_bounds[b])
      groups.Parts.push_back({bucket_bounds[b], prefix_});
  }
  groups.Parts.push_back({n_, kDone});
  // A group is about one write's worth of records.
  groups.Bounds.push_back(0);
  groups.First_Part.push_back(0);
  for (std::size_t k = 0; k + 1 < groups.Parts.size(); ++k) {
    const std::size_t at = groups.Parts[k + 1].Begin;
    if (at - groups.Bounds.back() >= block_ ||
        (k + 2 == groups.Parts.size() && at > groups.Bounds.back())) {
      groups.Bounds.push_back(at);
      groups.First_Part.push_back(k + 1);
    }
  }
  groups.State = std::make_unique<std::atomic<uint8_t>[]>(groups.Count());
}

FileError SortEngine::Helper_Lost() {
  // What a helper given up on may still touch stays: the engine's memory
  // is never freed (the destructor lets it go), and the caller keeps the
  // records' (Abandoned()).
  abandoned_ = true;
  FileError e = File_Failure("sort", kPuzzleFileNames.Data, ETIMEDOUT);
  e.Reason = "A helper thread of the sort stopped answering";
  return e;
}

// Helpers sort the groups ahead of the writer; the writer sorts a group
// itself when it gets there first. Each group's records go as soon as it
// is in order, so the disk is busy while the rest is sorted.
FileError SortEngine::Write_In_Order(const Write& write, const std::vector<Moved>& moved) {
  if (abandoned_) return Helper_Lost();
  Groups& groups = *groups_;
  uint32_t* order = order_.get();
  // Called again (the rebuild's second run), every group is sorted already.
  groups.Stop = false;
  groups.Next = 0;
  const bool sorted = groups.Count() == 0 || groups.State[groups.Count() - 1].load() == kSorted;
  // The helpers touch only the groups, the order, their sorters and the
  // records (through the keys): never this frame.
  platform::TaskGroup sorting;
  for (std::size_t t = 1; t < threads_ && !sorted; ++t) {
    auto work = [g = groups_.get(), order, sorter = sorters_[t].get()] {
      for (std::size_t k;
           !g->Stop.load(std::memory_order_relaxed) && (k = g->Next.fetch_add(1)) < g->Count();)
        if (g->Take(k)) g->Sort(k, order, *sorter);
    };
    if (!sorting.Run(work)) break;  // no helper: the writer sorts them all
  }
  // Blocks of block_ records of the final order, each gathered (on the
  // gatherer's threads too) while the one before is written. Without
  // gathering helpers a block is copied only once the one before is
  // written (in the next Wait), so the two may share one buffer.
  const std::size_t block = block_;
  PuzzleRecord* const buffers[2] = {gather_.get(),
                                    gather_.get() + (Gather_Buffers(n_) - 1) * block};
  const std::size_t blocks = (n_ + block - 1) / block;
  Gatherer gatherer(records_, moved,
                    n_ < kThreadedFrom || blocks == 0 ? 0 : Gather_Helpers(threads_));
  // Helpers stop taking groups when the writer stops, and are waited for.
  auto finish = [&](FileError e) {
    groups.Stop = true;
    const bool gathered = gatherer.Finish();
    const bool sorted_all = sorting.Wait();
    if (gathered && sorted_all) return e;
    FileError helper_lost = Helper_Lost();
    return e ? e : helper_lost;
  };
  auto lost = [&] {
    groups.Stop = true;
    gatherer.Give_Up();
    sorting.Give_Up();
    return Helper_Lost();
  };
  if (blocks == 0) return finish(write(buffers[0], 0));
  std::size_t next_group = 0;
  // Every group holding a record of the order before `end` is sorted.
  auto sorted_to = [&](std::size_t end) {
    for (; next_group < groups.Count() && groups.Bounds[next_group] < end; ++next_group) {
      const std::size_t g = next_group;
      if (groups.Take(g))
        groups.Sort(g, order, *sorters_[0]);
      else if (!groups.Wait_Sorted(g))
        return false;
    }
    return true;
  };
  auto start = [&](std::size_t j) {
    const std::size_t end = std::min(n_, (j + 1) * block);
    if (!sorted_to(end)) return false;
    gatherer.Start(order, j * block, end, buffers[j % 2]);
    return true;
  };
  if (!start(0)) return lost();
  for (std::size_t j = 0; j < blocks; ++j) {
    if (!gatherer.Wait()) return lost();
    if (j + 1 < blocks && !start(j + 1)) return lost();
    const std::size_t here = std::min(n_, (j + 1) * block) - j * block;
    if (FileError e = write(buffers[j % 2], here * sizeof(PuzzleRecord))) {
      if (j + 1 < blocks && !gatherer.Wait()) return lost();
      return finish(e);
    }
  }
  return finish({});
}
