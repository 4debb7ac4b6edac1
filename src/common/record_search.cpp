#include "common/record_search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/ascii.h"
#include "platform/threads.h"

namespace {

constexpr std::size_t kBlockBytes = 1u << 20;

// How often a folded byte turns up in the files' texts, roughly: the space
// most, then letters as in English, then digits, punctuation, the rest.
// The filter takes the needle's two rarest bytes, so that few records pass.
// From here up (the letters from 'm' on, and the space), a pair of bytes
// lets many records through.
constexpr int kCommon = 22;

int Commonness(uint8_t c) {
  constexpr std::string_view kLetters = "zjqxkvbpgywfmculdrhsnioate";
  if (c == ' ') return 40;
  if (std::size_t at = kLetters.find(static_cast<char>(c)); at != std::string_view::npos)
    return 10 + static_cast<int>(at);
  if (c >= '0' && c <= '9') return 5;
  if (c >= 0x21 && c <= 0x7e) return 3;
  return 1;
}

// The bits of `mask`, lowest first.
template <class F>
bool Any_Bit(uint64_t mask, F&& f) {
  for (; mask; mask &= mask - 1)
    if (f(static_cast<std::size_t>(__builtin_ctzll(mask)))) return true;
  return false;
}

}  // namespace

bool BlockSearch::Supported(Kernel kernel) {
  switch (kernel) {
    case Kernel::kAuto:
    case Kernel::kScalar:
      return true;
#if defined(__x86_64__)
    case Kernel::kSse2:
      return true;
    case Kernel::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Kernel::kAvx512:
      return __builtin_cpu_supports("avx512bw");
#else
    default:
      return false;
#endif
  }
  return false;
}

BlockSearch::BlockSearch(std::span<const SearchField> fields, std::size_t record_size,
                         std::string_view text, Kernel kernel)
    : fields_(fields.begin(), fields.end()),
      size_(record_size),
      needle_(Fold_Case(text)),
      kernel_(kernel) {
  const std::size_t m = needle_.size();
  if (m == 0) return;
  std::size_t lo = SIZE_MAX, hi = 0;
  for (const SearchField& f : fields_) {
    if (f.Capacity < m) continue;
    lo = std::min(lo, f.Offset + 1);
    hi = std::max(hi, f.Offset + 1 + f.Capacity - m);
  }
  if (lo == SIZE_MAX) return;
  lo_ = lo;
  hi_ = hi;
  if (kernel_ == Kernel::kAuto) {
    // The widest vectors pay only when they take fewer steps per record.
    auto steps = [&](std::size_t width) { return (hi_ - lo_ + width) / width; };
    if (Supported(Kernel::kAvx512) && steps(64) < steps(32))
      kernel_ = Kernel::kAvx512;
    else if (Supported(Kernel::kAvx2))
      kernel_ = Kernel::kAvx2;
    else if (Supported(Kernel::kSse2))
      kernel_ = Kernel::kSse2;
    else
      kernel_ = Kernel::kScalar;
  }
  auto byte = [&](std::size_t i) { return static_cast<uint8_t>(needle_[i]); };
  for (std::size_t i = 1; i < m; ++i)
    if (Commonness(byte(i)) < Commonness(byte(at1_))) at1_ = i;
  // The second byte differs from the first where the needle allows: runs of
  // one byte (blank fill, "ZZZZ") would pass a filter of two equal bytes.
  auto rarer = [&](std::size_t i, std::size_t than) {
    if (i == at1_) return false;
    if (than == at1_) return true;
    bool differs = byte(i) != byte1_, than_differs = byte(than) != byte1_;
    if (differs != than_differs) return differs;
    return Commonness(byte(i)) < Commonness(byte(than));
  };
  byte1_ = byte(at1_);
  at2_ = at1_;
  for (std::size_t i = 0; i < m; ++i)
    if (rarer(i, at2_)) at2_ = i;
  byte2_ = byte(at2_);
  // A folded letter is lower case: b | 0x20 is then the letter in either case.
  fold1_ = platform::Is_Lower_Ascii(byte1_) ? 0x20 : 0;
  fold2_ = platform::Is_Lower_Ascii(byte2_) ? 0x20 : 0;
  three_ = m >= 3 && Commonness(byte1_) >= kCommon && Commonness(byte2_) >= kCommon;
  if (three_) {
    // The rarest of the rest, again one that differs where it can.
    auto differs = [&](std::size_t i) { return byte(i) != byte1_ && byte(i) != byte2_; };
    at3_ = SIZE_MAX;
    for (std::size_t i = 0; i < m; ++i) {
      if (i == at1_ || i == at2_) continue;
      if (at3_ == SIZE_MAX || (differs(i) && !differs(at3_)) ||
          (differs(i) == differs(at3_) && Commonness(byte(i)) < Commonness(byte(at3_))))
        at3_ = i;
    }
    byte3_ = byte(at3_);
    fold3_ = platform::Is_Lower_Ascii(byte3_) ? 0x20 : 0;
  }
}

bool BlockSearch::Equal_At(const unsigned char* bytes) const {
  for (std::size_t i = 0; i < needle_.size(); ++i)
    if (platform::Lower_Ascii(bytes[i]) != static_cast<uint8_t>(needle_[i])) return false;
  return true;
}

// A match starting `at` bytes into the record counts only inside one field's
// text, as far as its length byte (never above the capacity) says.
bool BlockSearch::Holds_At(const unsigned char* record, std::size_t at) const {
  for (const SearchField& f : fields_) {
    std::size_t length = std::min<std::size_t>(record[f.Offset], f.Capacity);
    if (at > f.Offset && at + needle_.size() <= f.Offset + 1 + length) return Equal_At(record + at);
  }
  return false;
}

bool BlockSearch::Record_Holds(const unsigned char* record) const {
  for (const SearchField& f : fields_) {
    std::size_t length = std::min<std::size_t>(record[f.Offset], f.Capacity);
    for (std::size_t at = f.Offset + 1; at + needle_.size() <= f.Offset + 1 + length; ++at)
      if (Equal_At(record + at)) return true;
  }
  return false;
}

// How many records from the block's start the vector filter can take: its
// loads, `width` bytes at a time over [lo_, hi_] at both distances, must
// stay inside the block.
std::size_t BlockSearch::Vector_Records(std::size_t count, std::size_t width) const {
  const std::size_t chunks = (hi_ - lo_ + width) / width;
  const std::size_t reach = lo_ + chunks * width + std::max({at1_, at2_, three_ ? at3_ : 0});
  if (count * size_ < reach) return 0;
  return (count * size_ - reach) / size_ + 1;
}

std::size_t BlockSearch::First_Match(const unsigned char* block, std::size_t count,
                                     std::size_t from) const {
  if (!Can_Match()) return count;
  std::size_t width = 0;
  std::size_t (BlockSearch::*scan)(const unsigned char*, std::size_t, std::size_t) const = nullptr;
  switch (kernel_) {
    case Kernel::kSse2:
      width = 16, scan = &BlockSearch::Scan_Sse2;
      break;
    case Kernel::kAvx2:
      width = 32, scan = &BlockSearch::Scan_Avx2;
      break;
    case Kernel::kAvx512:
      width = 64, scan = &BlockSearch::Scan_Avx512;
      break;
    default:
      break;
  }
  if (scan) {
    const std::size_t end = std::max(from, Vector_Records(count, width));
    if (std::size_t r = (this->*scan)(block, from, end); r < end) return r;
    from = end;
  }
  // The last records, where the vectors would read past the block, or all.
  for (; from < count; ++from)
    if (Record_Holds(block + from * size_)) return from;
  return count;
}

#if defined(__x86_64__)

// Each record's starts [lo_, hi_] in 16-byte steps; a record whose steps all
// come out empty holds no match. The first of records [from, end) holding
// the text, or end.
template <std::size_t kChunks, bool kThree>
std::size_t BlockSearch::Scan_Sse2_Of(const unsigned char* block, std::size_t from,
                                      std::size_t end) const {
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(byte1_));
  const __m128i b2 = _mm_set1_epi8(static_cast<char>(byte2_));
  const __m128i b3 = _mm_set1_epi8(static_cast<char>(byte3_));
  const __m128i f1 = _mm_set1_epi8(static_cast<char>(fold1_));
  const __m128i f2 = _mm_set1_epi8(static_cast<char>(fold2_));
  const __m128i f3 = _mm_set1_epi8(static_cast<char>(fold3_));
  auto pass = [&](const unsigned char* p) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at1_));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at2_));
    __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, f1), b1),
                                 _mm_cmpeq_epi8(_mm_or_si128(y, f2), b2));
    if constexpr (kThree) {
      __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at3_));
      both = _mm_and_si128(both, _mm_cmpeq_epi8(_mm_or_si128(z, f3), b3));
    }
    return both;
  };
  const std::size_t chunks = kChunks ? kChunks : (hi_ - lo_ + 16) / 16;
  for (std::size_t r = from; r < end; ++r) {
    const unsigned char* record = block + r * size_;
    const unsigned char* p = record + lo_;
    __m128i any = pass(p);
    for (std::size_t c = 1; c < chunks; ++c) any = _mm_or_si128(any, pass(p + 16 * c));
    if (_mm_movemask_epi8(any) == 0) continue;
    for (std::size_t c = 0; c < chunks; ++c) {
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(pass(p + 16 * c)));
      if (Any_Bit(mask, [&](std::size_t bit) { return Holds_At(record, lo_ + 16 * c + bit); }))
        return r;
    }
  }
  return end;
}

// The same in 32-byte steps, on machines that have AVX2.
namespace {
struct Avx2Bytes {
  __m256i Byte[3], Fold[3];
  std::size_t At[3];
};
template <bool kThree>
__attribute__((target("avx2"))) inline __m256i Pass_Avx2(const Avx2Bytes& bytes,
                                                         const unsigned char* p) {
  auto is = [&](int k) __attribute__((target("avx2"))) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + bytes.At[k]));
    return _mm256_cmpeq_epi8(_mm256_or_si256(x, bytes.Fold[k]), bytes.Byte[k]);
  };
  __m256i both = _mm256_and_si256(is(0), is(1));
  if constexpr (kThree) both = _mm256_and_si256(both, is(2));
  return both;
}
}  // namespace

template <std::size_t kChunks, bool kThree>
__attribute__((target("avx2"))) std::size_t BlockSearch::Scan_Avx2_Of(const unsigned char* block,
                                                                      std::size_t from,
                                                                      std::size_t end) const {
  const Avx2Bytes bytes{
      {_mm256_set1_epi8(static_cast<char>(byte1_)), _mm256_set1_epi8(static_cast<char>(byte2_)),
       _mm256_set1_epi8(static_cast<char>(byte3_))},
      {_mm256_set1_epi8(static_cast<char>(fold1_)), _mm256_set1_epi8(static_cast<char>(fold2_)),
       _mm256_set1_epi8(static_cast<char>(fold3_))},
      {at1_, at2_, at3_}};
  const std::size_t chunks = kChunks ? kChunks : (hi_ - lo_ + 32) / 32;
  for (std::size_t r = from; r < end; ++r) {
    const unsigned char* record = block + r * size_;
    const unsigned char* p = record + lo_;
    __m256i any = Pass_Avx2<kThree>(bytes, p);
    for (std::size_t c = 1; c < chunks; ++c)
      any = _mm256_or_si256(any, Pass_Avx2<kThree>(bytes, p + 32 * c));
    if (_mm256_testz_si256(any, any)) continue;
    for (std::size_t c = 0; c < chunks; ++c) {
      auto mask = static_cast<unsigned>(_mm256_movemask_epi8(Pass_Avx2<kThree>(bytes, p + 32 * c)));
      if (Any_Bit(mask, [&](std::size_t bit) { return Holds_At(record, lo_ + 32 * c + bit); }))
        return r;
    }
  }
  return end;
}

// The same in 64-byte steps with mask registers, on machines that have
// AVX-512BW.
template <std::size_t kChunks, bool kThree>
__attribute__((target("avx512bw"))) std::size_t BlockSearch::Scan_Avx512_Of(
    const unsigned char* block, std::size_t from, std::size_t end) const {
  const __m512i b1 = _mm512_set1_epi8(static_cast<char>(byte1_));
  const __m512i b2 = _mm512_set1_epi8(static_cast<char>(byte2_));
  const __m512i b3 = _mm512_set1_epi8(static_cast<char>(byte3_));
  const __m512i f1 = _mm512_set1_epi8(static_cast<char>(fold1_));
  const __m512i f2 = _mm512_set1_epi8(static_cast<char>(fold2_));
  const __m512i f3 = _mm512_set1_epi8(static_cast<char>(fold3_));
  const std::size_t chunks = kChunks ? kChunks : (hi_ - lo_ + 64) / 64;
  auto pass = [&](const unsigned char* p) __attribute__((target("avx512bw"))) {
    __mmask64 k = _mm512_cmpeq_epi8_mask(_mm512_or_si512(_mm512_loadu_si512(p + at1_), f1), b1);
    k = _mm512_mask_cmpeq_epi8_mask(k, _mm512_or_si512(_mm512_loadu_si512(p + at2_), f2), b2);
    if constexpr (kThree)
      k = _mm512_mask_cmpeq_epi8_mask(k, _mm512_or_si512(_mm512_loadu_si512(p + at3_), f3), b3);
    return k;
  };
  // Each step's mask, kept when there are few steps.
  uint64_t masks[kChunks ? kChunks : 1];
  auto mask = [&](const unsigned char* p, std::size_t c) {
    return kChunks ? masks[c] : pass(p + 64 * c);
  };
  for (std::size_t r = from; r < end; ++r) {
    const unsigned char* record = block + r * size_;
    const unsigned char* p = record + lo_;
    uint64_t any = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
      uint64_t m = pass(p + 64 * c);
      if (kChunks) masks[c] = m;
      any |= m;
    }
    if (!any) continue;
    for (std::size_t c = 0; c < chunks; ++c)
      if (Any_Bit(mask(p, c),
                  [&](std::size_t bit) { return Holds_At(record, lo_ + 64 * c + bit); }))
        return r;
  }
  return end;
}

namespace {
// The loops over a record's vectors unrolled for the usual window sizes.
template <class F>
std::size_t Unrolled(std::size_t chunks, bool three, F&& scan) {
  auto with = [&](auto k) {
    return three ? scan(k, std::true_type{}) : scan(k, std::false_type{});
  };
  switch (chunks) {
    case 1:
      return with(std::integral_constant<std::size_t, 1>{});
    case 2:
      return with(std::integral_constant<std::size_t, 2>{});
    case 3:
      return with(std::integral_constant<std::size_t, 3>{});
    case 4:
      return with(std::integral_constant<std::size_t, 4>{});
    case 5:
      return with(std::integral_constant<std::size_t, 5>{});
    case 6:
      return with(std::integral_constant<std::size_t, 6>{});
    case 7:
      return with(std::integral_constant<std::size_t, 7>{});
    case 8:
      return with(std::integral_constant<std::size_t, 8>{});
    default:
      return with(std::integral_constant<std::size_t, 0>{});
  }
}
}  // namespace

std::size_t BlockSearch::Scan_Sse2(const unsigned char* block, std::size_t from,
                                   std::size_t end) const {
  return Unrolled((hi_ - lo_ + 16) / 16, three_, [&](auto k, auto three) {
    return Scan_Sse2_Of<decltype(k)::value, decltype(three)::value>(block, from, end);
  });
}

std::size_t BlockSearch::Scan_Avx2(const unsigned char* block, std::size_t from,
                                   std::size_t end) const {
  return Unrolled((hi_ - lo_ + 32) / 32, three_, [&](auto k, auto three) {
    return Scan_Avx2_Of<decltype(k)::value, decltype(three)::value>(block, from, end);
  });
}

std::size_t BlockSearch::Scan_Avx512(const unsigned char* block, std::size_t from,
                                     std::size_t end) const {
  return Unrolled((hi_ - lo_ + 64) / 64, three_, [&](auto k, auto three) {
    return Scan_Avx512_Of<decltype(k)::value, decltype(three)::value>(block, from, end);
  });
}

#else

std::size_t BlockSearch::Scan_Sse2(const unsigned char*, std::size_t, std::size_t end) const {
  return end;
}
std::size_t BlockSearch::Scan_Avx2(const unsigned char*, std::size_t, std::size_t end) const {
  return end;
}
std::size_t BlockSearch::Scan_Avx512(const unsigned char*, std::size_t, std::size_t end) const {
  return end;
}

#endif

std::string Fold_Case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(platform::Lower_Ascii(static_cast<uint8_t>(c)));
  return out;
}

namespace {

// One block read and searched: its first record, how many, and the
// matching records in it.
struct SearchedBlock {
  std::vector<unsigned char> bytes;
  int64_t first = 0;
  std::size_t n = 0;
  std::vector<std::size_t> matches;
  FileError error;

  // Room for a block, so that nothing is allocated while searching.
  void Make_Room(std::size_t records, std::size_t size) {
    bytes.resize(records * size);
    matches.reserve(records);
  }
  void Fill(RecordFileBase& file, const BlockSearch& search, int64_t from, int64_t end) {
    first = from;
    n = static_cast<std::size_t>(std::min<int64_t>(end - from, bytes.size() / file.Record_Size()));
    matches.clear();
    error = file.Read_Records_At(first, bytes.data(), n);
    if (error) return;
    for (std::size_t r = search.First_Match(bytes.data(), n, 0); r < n;
         r = search.First_Match(bytes.data(), n, r + 1))
      matches.push_back(r);
  }
};

// Reading a block costs about three times what searching it does, and one
// thread reads the page cache at well under what memory gives: a helper
// of the pool reads and searches every second block in its own buffers
// (and its own core's cache) while the caller's thread does the others.
// The results still come in order, on the caller's thread. A block the
// helper has not begun when the caller gets there (a helper late to
// start, or none) the caller does itself.
class BlockHelper {
 public:
  BlockHelper(RecordFileBase& file, const BlockSearch& search, int64_t first, int64_t end,
              std::size_t per_block)
      : file_(file), search_(search), first_(first), end_(end), per_block_(per_block) {
    if (end_ - first_ <= static_cast<int64_t>(per_block_)) return;  // one block: no help needed
    for (Slot& s : slots_) s.block.Make_Room(per_block, file.Record_Size());
    helping_ = helper_.Run([this] { Run(); });
  }
  ~BlockHelper() {
    if (!helping_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    // The helper reads into this object through the caller's file: it
    // cannot be left behind.
    if (!helper_.Wait()) platform::Helper_Lost("the search's reading thread");
  }
  BlockHelper(const BlockHelper&) = delete;
  BlockHelper& operator=(const BlockHelper&) = delete;

  bool Running() const { return helping_; }
  // The helper's `nth` block (block 2 * nth + 1 of the scan; asked for in
  // order, each once) as it left it, valid until Release(nth); null when
  // it had not begun it: the caller reads that one itself.
  const SearchedBlock* Take(std::size_t nth) {
    Slot& s = slots_[nth % 2];
    // A block takes tens of microseconds: spin about that long before
    // sleeping, since waking a sleeping thread can take as long.
    for (int i = 0; i < 20000 && claimed_.load(std::memory_order_relaxed) > nth &&
                    s.done.load(std::memory_order_acquire) != nth + 1;
         ++i) {
#if defined(__x86_64__)
      _mm_pause();
#endif
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (claimed_ <= nth) {
      claimed_ = nth + 1;
      return nullptr;
    }
    auto ready = [&] { return s.done.load(std::memory_order_relaxed) == nth + 1; };
    if (!platform::Wait_With_Progress(changed_, lock, ready, [this] { return filled_; }))
      platform::Helper_Lost("the search's reading thread");
    return &s.block;
  }
  void Release(std::size_t nth) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[nth % 2].busy = false;
    }
    changed_.notify_all();
  }

 private:
  struct Slot {
    SearchedBlock block;
    bool busy = false;                             // claimed by the helper, not yet released
    alignas(64) std::atomic<std::size_t> done{0};  // the nth block it holds, plus one
  };

  void Run() {
    const auto per = static_cast<int64_t>(per_block_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const std::size_t nth = claimed_.load(std::memory_order_relaxed);
      const int64_t from = first_ + per + 2 * per * static_cast<int64_t>(nth);
      if (stop_ || from >= end_) return;
      Slot& s = slots_[nth % 2];
      if (s.busy) {
        // Idle until the caller releases the slot: nobody waits on this.
        changed_.wait_for(lock, platform::Wait_Bound());
        continue;
      }
      claimed_ = nth + 1;
      s.busy = true;
      lock.unlock();
      s.block.Fill(file_, search_, from, end_);
      const bool failed = static_cast<bool>(s.block.error);
      lock.lock();
      s.done.store(nth + 1, std::memory_order_release);
      ++filled_;
      changed_.notify_all();
      if (failed) return;
    }
  }

  RecordFileBase& file_;
  const BlockSearch& search_;
  const int64_t first_, end_;
  const std::size_t per_block_;
  Slot slots_[2];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<std::size_t> claimed_{
      0};  // the helper's blocks below this are taken (changed locked)
  std::size_t filled_ = 0;
  bool stop_ = false;
  bool helping_ = false;
  platform::Task_Group helper_;  // last: waited for before the rest goes
};

}  // namespace

FileError Scan_For_Text(RecordFileBase& file, std::span<const SearchField> fields,
                        std::string_view text, const SearchScan& scan, bool* stopped) {
  if (stopped) *stopped = false;
  if (scan.First >= scan.End) return {};
  const std::size_t size = file.Record_Size();
  const BlockSearch search(fields, size, text);
  if (!search.Can_Match()) return {};
  const std::size_t per_block = std::max<std::size_t>(1, kBlockBytes / size);
  SearchedBlock own;
  own.Make_Room(per_block, size);
  BlockHelper helper(file, search, scan.First, scan.End, per_block);
  std::size_t index = 0;
  for (int64_t first = scan.First; first < scan.End; first += static_cast<int64_t>(per_block)) {
    if (index++ > 0 && scan.Between_Blocks && !scan.Between_Blocks()) {
      if (stopped) *stopped = true;
      return {};
    }
    const std::size_t nth = index / 2 - 1;
    const SearchedBlock* helped = helper.Running() && index % 2 == 0 ? helper.Take(nth) : nullptr;
    if (!helped) own.Fill(file, search, first, scan.End);
    const SearchedBlock& block = helped ? *helped : own;
    if (block.error) return block.error;
    for (std::size_t r : block.matches)
      if (!scan.Found(block.first + static_cast<int64_t>(r), block.bytes.data() + r * size))
        return {};
    if (helped) helper.Release(nth);
  }
  return {};
}

FileError Find_Next(RecordFileBase& file, std::span<const SearchField> fields,
                    std::string_view text, int64_t after, int64_t& found,
                    const std::function<bool()>& between_blocks, bool* stopped) {
  found = -1;
  const int64_t count = file.Record_Count();
  const int64_t start = std::clamp<int64_t>(after + 1, 0, count);
  auto take = [&](int64_t record, const unsigned char*) {
    found = record;
    return false;
  };
  bool was_stopped = false;
  FileError e =
      Scan_For_Text(file, fields, text, {start, count, take, between_blocks}, &was_stopped);
  // Round to record 0 once, up to where the search began.
  if (!e && found < 0 && !was_stopped)
    e = Scan_For_Text(file, fields, text, {0, start, take, between_blocks}, &was_stopped);
  if (stopped) *stopped = was_stopped;
  return e;
}
