#include "puzzles/sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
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

// One per record: the first eight bytes of its key, big-endian and padded
// with zeros, and where the record is. Kept small and apart from the
// records, so sorting them never walks the records themselves.
#pragma pack(push, 4)
struct Entry {
  uint64_t Prefix;
  uint32_t Index;
};
#pragma pack(pop)
static_assert(sizeof(Entry) == 12);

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

// Sorts by prefix, keeping the order of entries whose prefixes are equal:
// least significant byte first, 256 buckets a pass, passes that would move
// nothing skipped.
void Radix_Sort(Entry*& data, Entry*& spare, std::size_t n) {
  std::vector<std::array<std::size_t, 256>> counts(8);
  for (auto& c : counts) c.fill(0);
  for (std::size_t i = 0; i < n; ++i)
    for (int b = 0; b < 8; ++b) ++counts[b][(data[i].Prefix >> (8 * b)) & 0xFF];
  for (int b = 0; b < 8; ++b) {
    auto& c = counts[b];
    if (std::any_of(c.begin(), c.end(), [n](std::size_t k) { return k == n; })) continue;
    std::size_t at = 0;
    for (auto& k : c) {
      std::size_t here = k;
      k = at;
      at += here;
    }
    for (std::size_t i = 0; i < n; ++i) spare[c[(data[i].Prefix >> (8 * b)) & 0xFF]++] = data[i];
    std::swap(data, spare);
  }
}

// Puts runs of entries whose keys agree in their first bytes into their
// final order, reading each record's key only for the level it is at.
// Runs that fit its scratch space go sixteen bytes a level; larger ones
// eight, in place.
class Run_Sorter {
 public:
  Run_Sorter(const PuzzleRecord* records, KeyField field, const uint8_t* lengths,
             std::size_t scratch_entries)
      : base_(reinterpret_cast<const char*>(records) + field.Offset + 1),
        lengths_(lengths),
        scratch_limit_(scratch_entries) {}

  // [b, e) agree in their first `depth` bytes and stand later record
  // first: puts them in their final order.
  void Run(Entry* b, Entry* e, std::size_t depth);

 private:
#pragma pack(push, 4)
  struct Wide {
    uint64_t Hi, Lo;  // the key's bytes depth .. depth + 15
    uint32_t Index;
  };
#pragma pack(pop)

  template <typename T>
  bool Settled(T* b, T* e, std::size_t depth) const;
  void Wide_Run(Wide* b, Wide* e, std::size_t depth) const;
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
bool Run_Sorter::Settled(T* b, T* e, std::size_t depth) const {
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

void Run_Sorter::Wide_Run(Wide* b, Wide* e, std::size_t depth) const {
  if (Settled(b, e, depth)) return;
  for (Wide* p = b; p < e; ++p) {
    Prefetch(p, e, depth);
    std::size_t l = lengths_[p->Index];
    p->Hi = Window(Text(p->Index), l, depth);
    p->Lo = Window(Text(p->Index), l, depth + 8);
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
    if (end - run > 1) Wide_Run(run, end, depth + 16);
    run = end;
  }
}

void Run_Sorter::Run(Entry* b, Entry* e, std::size_t depth) {
  if (Settled(b, e, depth)) return;
  std::size_t n = static_cast<std::size_t>(e - b);
  if (n <= scratch_limit_) {
    if (scratch_.size() < n) scratch_.resize(n);
    for (std::size_t i = 0; i < n; ++i) scratch_[i].Index = b[i].Index;
    Wide_Run(scratch_.data(), scratch_.data() + n, depth);
    for (std::size_t i = 0; i < n; ++i) b[i].Index = scratch_[i].Index;
    return;
  }
  for (Entry* p = b; p < e; ++p) {
    Prefetch(p, e, depth);
    p->Prefix = Window(Text(p->Index), lengths_[p->Index], depth);
  }
  auto before = [](const Entry& x, const Entry& y) {
    return x.Prefix != y.Prefix ? x.Prefix < y.Prefix : x.Index > y.Index;
  };
  if (!std::is_sorted(b, e, before)) std::sort(b, e, before);
  for (Entry* run = b; run < e;) {
    Entry* end = run + 1;
    while (end < e && end->Prefix == run->Prefix) ++end;
    if (end - run > 1) Run(run, end, depth + 8);
    run = end;
  }
}

FileError Not_Enough_Memory() {
  FileError e = File_Failure("sort", kPuzzleFileNames.Data, ENOMEM);
  e.Reason = "Not enough memory to hold the whole file";
  e.Outcome = Unchanged(kPuzzleFileNames.Data);
  return e;
}

// Records written a block at a time: 2 MB, so each block goes straight to
// the file.
constexpr std::size_t kGather = 16384;

// The order of the records (indices into the file), ascending by key with
// equal keys in the reverse of the file's order: where inserting each
// record before the first one whose key is not smaller would put them.
// Entries are filled as the records are read (first .. first + count - 1),
// back to front, for the radix sort keeps that order for equal prefixes.
void Fill_Entries(const PuzzleRecord* records, std::size_t first, std::size_t count, std::size_t n,
                  KeyField field, Entry* order, uint8_t* lengths) {
  const char* base = reinterpret_cast<const char*>(records) + field.Offset;
  for (std::size_t i = first; i < first + count; ++i) {
    const char* f = base + i * sizeof(PuzzleRecord);
    std::size_t length = std::min<std::size_t>(static_cast<uint8_t>(f[0]), field.Capacity);
    lengths[i] = static_cast<uint8_t>(length);
    order[n - 1 - i] = Entry{Window(f + 1, length, 0), static_cast<uint32_t>(i)};
  }
}

FileError Sort_File(PuzzleFile& file, SortKey key) {
  int64_t count = file.Record_Count();
  if (count < 2) return {};  // nothing can move
  if (count > std::numeric_limits<uint32_t>::max()) return Not_Enough_Memory();
  std::size_t n = static_cast<std::size_t>(count);
  std::size_t need = n * (sizeof(PuzzleRecord) + 2 * sizeof(Entry) + 1) +
                     kGather * sizeof(PuzzleRecord) + (1u << 20);
  if (platform::Largest_Free_Block() < need) return Not_Enough_Memory();

  // A game node's write while the records are held here must not be lost
  // to the rename: the rebuild checks the file is still this one.
  platform::dos::Version read_version;
  if (FileError e = file.Current_Version(read_version)) return e;

  platform::BigBlock record_block(n * sizeof(PuzzleRecord));
  auto* records = static_cast<PuzzleRecord*>(record_block.Data());
  if (!records) return Not_Enough_Memory();
  std::unique_ptr<Entry[]> entries, spare_entries;
  std::unique_ptr<uint8_t[]> lengths;
  std::unique_ptr<PuzzleRecord[]> gather;
  try {
    entries = std::make_unique_for_overwrite<Entry[]>(n);
    spare_entries = std::make_unique_for_overwrite<Entry[]>(n);
    lengths = std::make_unique_for_overwrite<uint8_t[]>(n);
    gather = std::make_unique_for_overwrite<PuzzleRecord[]>(kGather);
  } catch (const std::bad_alloc&) {
    return Not_Enough_Memory();
  }
  const KeyField field = Field_Of(key);
  Entry* order = entries.get();
  Entry* spare = spare_entries.get();
  // Read a few megabytes at a time, and the keys taken while they are at hand.
  constexpr std::size_t kReadChunk = 1 << 16;
  for (std::size_t first = 0; first < n; first += kReadChunk) {
    std::size_t k = std::min(kReadChunk, n - first);
    if (FileError e = file.Read_Records_At(static_cast<int64_t>(first), records + first, k)) {
      e.Outcome = Unchanged(kPuzzleFileNames.Data);
      return e;
    }
    Fill_Entries(records, first, k, n, field, order, lengths.get());
  }
  Radix_Sort(order, spare, n);
  if (order != entries.get()) std::swap(entries, spare_entries);
  spare_entries.reset();  // not needed past the radix sort: its room is the runs' scratch

  // Each run of equal prefixes is finished just before its records are
  // written, so the disk is busy while the rest is still being sorted.
  Run_Sorter sorter(records, field, lengths.get(), n * sizeof(Entry) / 20);
  return file.Rebuild(
      [&](Replacement& out, int64_t records_now) -> FileError {
        if (records_now != count) {
          FileError e = File_Failure("sort", kPuzzleFileNames.Data, EAGAIN);
          e.Reason = "The file changed while it was being sorted";
          return e;
        }
        constexpr std::size_t kAhead = 8;
        std::size_t held = 0;
        for (std::size_t run = 0; run < n;) {
          std::size_t end = run + 1;
          while (end < n && order[end].Prefix == order[run].Prefix) ++end;
          if (end - run > 1) sorter.Run(order + run, order + end, 8);
          for (std::size_t i = run; i < end; ++i) {
            if (i + kAhead < end) {
              const char* next = reinterpret_cast<const char*>(&records[order[i + kAhead].Index]);
              __builtin_prefetch(next);
              __builtin_prefetch(next + sizeof(PuzzleRecord) - 1);
            }
            std::memcpy(&gather[held++], &records[order[i].Index], sizeof(PuzzleRecord));
            if (held == kGather) {
              if (FileError e = out.Write(gather.get(), held * sizeof(PuzzleRecord))) return e;
              held = 0;
            }
          }
          run = end;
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

void Sort_Puzzle_File(SortKey key) {
  std::string_view title = kPicks[static_cast<int>(key)].Title;
  PuzzleFile file(kPuzzleFileNames);
  if (FileError e = file.Open()) {
    Show_Puzzle_File_Not_Found(title, e);
    return;
  }
  Tell_Partial_Record(file);
  platform::Present();
  if (FileError e = Sort_File(file, key)) Show_File_Error(e);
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
