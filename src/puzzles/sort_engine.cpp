#include "puzzles/sort_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "common/short_string.h"
#include "puzzles/puzzle_file.h"

// One per record: the first eight bytes of its key, big-endian and padded
// with zeros, and where the record is. Kept small and apart from the
// records, so sorting them never walks the records themselves.
#pragma pack(push, 4)
struct SortEngine::Entry {
  uint64_t Prefix;
  uint32_t Index;
};
#pragma pack(pop)

namespace {

// Records handed out a block at a time: 2 MB, so each block goes straight
// to the file.
constexpr std::size_t kGather = 16384;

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

// Puts runs of entries whose keys agree in their first bytes into their
// final order, reading each record's key only for the level it is at.
// Runs that fit its scratch space go sixteen bytes a level; larger ones
// eight, in place.
class SortEngine::PrefixRunSorter {
 public:
  PrefixRunSorter(const PuzzleRecord* records, KeyField field, const uint8_t* lengths,
                  std::size_t scratch_entries)
      : base_(reinterpret_cast<const char*>(records) + field.Offset + 1),
        lengths_(lengths),
        scratch_limit_(scratch_entries) {}

  // [b, e) agree in their first `depth` bytes and stand later record
  // first: puts them in their final order.
  void Sort_Run(Entry* b, Entry* e, std::size_t depth);

 private:
#pragma pack(push, 4)
  struct Wide {
    uint64_t Hi, Lo;  // the key's bytes depth .. depth + 15
    uint32_t Index;
  };
#pragma pack(pop)

  template <typename T>
  bool Settled(T* b, T* e, std::size_t depth) const;
  void Sort_Wide_Run(Wide* b, Wide* e, std::size_t depth) const;
  const char* Text(uint32_t index) const {
    return base_ + std::size_t{index} * sizeof(PuzzleRecord);
  }
  template <typename T>
  void Prefetch(T* p, T* e, std::size_t depth) const {
    constexpr std::ptrdiff_t kAhead = 16;
    if (e - p > kAhead) __builtin_prefetch(Text(p[kAhead].Index) + depth);
  }

  const char* base_;
  const uint8_t* lengths_;
  std::size_t scratch_limit_;
  std::vector<Wide> scratch_;
};

// Finishes the run when no more key bytes are needed to: every key ended,
// or so few entries that comparing whole keys is cheaper.
template <typename T>
bool SortEngine::PrefixRunSorter::Settled(T* b, T* e, std::size_t depth) const {
  std::size_t longest = 0;
  bool same_length = true;
  for (T* p = b; p < e; ++p) {
    std::size_t l = lengths_[p->Index];
    same_length = same_length && l == lengths_[b->Index];
    longest = std::max(longest, l);
  }
  if (longest <= depth) {
    // Whole keys equal but for their lengths.
    if (!same_length)
      std::sort(b, e, [this](const T& x, const T& y) {
        std::size_t lx = lengths_[x.Index], ly = lengths_[y.Index];
        return lx != ly ? lx < ly : x.Index > y.Index;
      });
    return true;
  }
  if (e - b <= 16) {
    std::sort(b, e, [this, depth](const T& x, const T& y) {
      std::size_t lx = lengths_[x.Index], ly = lengths_[y.Index];
      std::string_view kx(Text(x.Index), lx), ky(Text(y.Index), ly);
      int c = Compare_Text(kx.substr(std::min(depth, lx)), ky.substr(std::min(depth, ly)));
      if (c != 0) return c < 0;
      return lx != ly ? lx < ly : x.Index > y.Index;
    });
    return true;
  }
  return false;
}

void SortEngine::PrefixRunSorter::Sort_Wide_Run(Wide* b, Wide* e, std::size_t depth) const {
  if (Settled(b, e, depth)) return;
  for (Wide* p = b; p < e; ++p) {
    Prefetch(p, e, depth);
    std::size_t l = lengths_[p->Index];
    p->Hi = Key_Word_At(Text(p->Index), l, depth);
    p->Lo = Key_Word_At(Text(p->Index), l, depth + 8);
  }
  // Stable: equal keys keep the later record first.
  auto before = [](const Wide& x, const Wide& y) {
    if (x.Hi != y.Hi) return x.Hi < y.Hi;
    return x.Lo < y.Lo;
  };
  // Often the run is one key many times over, already in order.
  if (!std::is_sorted(b, e, before)) std::stable_sort(b, e, before);
  for (Wide* run = b; run < e;) {
    Wide* end = run + 1;
    while (end < e && end->Hi == run->Hi && end->Lo == run->Lo) ++end;
    if (end - run > 1) Sort_Wide_Run(run, end, depth + 16);
    run = end;
  }
}

void SortEngine::PrefixRunSorter::Sort_Run(Entry* b, Entry* e, std::size_t depth) {
  if (Settled(b, e, depth)) return;
  std::size_t n = static_cast<std::size_t>(e - b);
  if (n <= scratch_limit_) {
    if (scratch_.size() < n) scratch_.resize(n);
    for (std::size_t i = 0; i < n; ++i) scratch_[i].Index = b[i].Index;
    Sort_Wide_Run(scratch_.data(), scratch_.data() + n, depth);
    for (std::size_t i = 0; i < n; ++i) b[i].Index = scratch_[i].Index;
    return;
  }
  for (Entry* p = b; p < e; ++p) {
    Prefetch(p, e, depth);
    p->Prefix = Key_Word_At(Text(p->Index), lengths_[p->Index], depth);
  }
  auto before = [](const Entry& x, const Entry& y) {
    return x.Prefix != y.Prefix ? x.Prefix < y.Prefix : x.Index > y.Index;
  };
  if (!std::is_sorted(b, e, before)) std::sort(b, e, before);
  for (Entry* run = b; run < e;) {
    Entry* end = run + 1;
    while (end < e && end->Prefix == run->Prefix) ++end;
    if (end - run > 1) Sort_Run(run, end, depth + 8);
    run = end;
  }
}

std::size_t SortEngine::Memory_For(std::size_t n) {
  static_assert(sizeof(Entry) == 12);
  return n * (2 * sizeof(Entry) + 1) + kGather * sizeof(PuzzleRecord);
}

SortEngine::SortEngine(const PuzzleRecord* records, std::size_t n, SortKey key)
    : records_(records), n_(n), field_(Key_Field(key)) {}

SortEngine::~SortEngine() = default;

bool SortEngine::Allocate() {
  try {
    entries_ = std::make_unique_for_overwrite<Entry[]>(n_);
    spare_ = std::make_unique_for_overwrite<Entry[]>(n_);
    lengths_ = std::make_unique_for_overwrite<uint8_t[]>(n_);
    gather_ = std::make_unique_for_overwrite<PuzzleRecord[]>(kGather);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Entries are filled back to front, for the radix pass keeps that order
// for equal prefixes: equal keys end later record first.
void SortEngine::Take_Keys(std::size_t first, std::size_t count) {
  const char* base = reinterpret_cast<const char*>(records_) + field_.Offset;
  for (std::size_t i = first; i < first + count; ++i) {
    const char* f = base + i * sizeof(PuzzleRecord);
    std::size_t length = std::min<std::size_t>(static_cast<uint8_t>(f[0]), field_.Capacity);
    lengths_[i] = static_cast<uint8_t>(length);
    entries_[n_ - 1 - i] = Entry{Key_Word_At(f + 1, length, 0), static_cast<uint32_t>(i)};
  }
}

// Least significant byte first, 256 buckets a pass, passes that would move
// nothing skipped; stable, so entries with equal prefixes keep their order.
void SortEngine::Sort_Prefixes() {
  Entry* data = entries_.get();
  Entry* spare = spare_.get();
  std::vector<std::array<std::size_t, 256>> counts(8);
  for (auto& c : counts) c.fill(0);
  for (std::size_t i = 0; i < n_; ++i)
    for (int b = 0; b < 8; ++b) ++counts[b][(data[i].Prefix >> (8 * b)) & 0xFF];
  for (int b = 0; b < 8; ++b) {
    auto& c = counts[b];
    if (std::any_of(c.begin(), c.end(), [this](std::size_t k) { return k == n_; })) continue;
    std::size_t at = 0;
    for (auto& k : c) {
      std::size_t here = k;
      k = at;
      at += here;
    }
    for (std::size_t i = 0; i < n_; ++i) spare[c[(data[i].Prefix >> (8 * b)) & 0xFF]++] = data[i];
    std::swap(data, spare);
  }
  if (data != entries_.get()) std::swap(entries_, spare_);
  spare_.reset();  // not needed past the radix pass: its room is the runs' scratch
}

FileError SortEngine::Write_In_Order(const Write& write) {
  PrefixRunSorter sorter(records_, field_, lengths_.get(), n_ * sizeof(Entry) / 20);
  Entry* order = entries_.get();
  PuzzleRecord* gather = gather_.get();
  constexpr std::size_t kAhead = 8;
  std::size_t held = 0;
  for (std::size_t run = 0; run < n_;) {
    std::size_t end = run + 1;
    while (end < n_ && order[end].Prefix == order[run].Prefix) ++end;
    if (end - run > 1) sorter.Sort_Run(order + run, order + end, 8);
    for (std::size_t i = run; i < end; ++i) {
      if (i + kAhead < end) {
        const char* next = reinterpret_cast<const char*>(&records_[order[i + kAhead].Index]);
        __builtin_prefetch(next);
        __builtin_prefetch(next + sizeof(PuzzleRecord) - 1);
      }
      std::memcpy(&gather[held++], &records_[order[i].Index], sizeof(PuzzleRecord));
      if (held == kGather) {
        if (FileError e = write(gather, held * sizeof(PuzzleRecord))) return e;
        held = 0;
      }
    }
    run = end;
  }
  return write(gather, held * sizeof(PuzzleRecord));
}
