#include "common/record_search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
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

}  // namespace

bool BlockSearch::Supported(Kernel kernel) {
  if (kernel == kAuto || kernel == kScalar) return true;
  for (const search_simd::Target& t : search_simd::Targets())
    if (t.Bit == kernel) return true;
  return false;
}

std::vector<BlockSearch::Kernel> BlockSearch::Kernels() {
  std::vector<Kernel> out{kScalar};
  for (const search_simd::Target& t : search_simd::Targets()) out.push_back(t.Bit);
  return out;
}

std::string BlockSearch::Kernel_Name(Kernel kernel) {
  if (kernel == kAuto) return "auto";
  if (kernel == kScalar) return "scalar";
  for (const search_simd::Target& t : search_simd::Targets())
    if (t.Bit == kernel) return t.Name;
  return "unknown";
}

BlockSearch::BlockSearch(std::span<const SearchField> fields, std::size_t record_size,
                         std::string_view text, Kernel kernel)
    : fields_(fields.begin(), fields.end()), size_(record_size), needle_(Fold_Case(text)) {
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
  const std::span<const search_simd::Target> targets = search_simd::Targets();
  for (const search_simd::Target& t : targets)
    if (t.Bit == kernel || (kernel == kAuto && &t == &targets.front())) target_ = &t;
  auto byte = [&](std::size_t i) { return static_cast<uint8_t>(needle_[i]); };
  std::size_t at1 = 0;
  for (std::size_t i = 1; i < m; ++i)
    if (Commonness(byte(i)) < Commonness(byte(at1))) at1 = i;
  const uint8_t byte1 = byte(at1);
  // The second byte differs from the first where the needle allows: runs of
  // one byte (blank fill, "ZZZZ") would pass a filter of two equal bytes.
  auto rarer = [&](std::size_t i, std::size_t than) {
    if (i == at1) return false;
    if (than == at1) return true;
    bool differs = byte(i) != byte1, than_differs = byte(than) != byte1;
    if (differs != than_differs) return differs;
    return Commonness(byte(i)) < Commonness(byte(than));
  };
  std::size_t at2 = at1;
  for (std::size_t i = 0; i < m; ++i)
    if (rarer(i, at2)) at2 = i;
  const uint8_t byte2 = byte(at2);
  const bool three = m >= 3 && Commonness(byte1) >= kCommon && Commonness(byte2) >= kCommon;
  std::size_t at3 = 0;
  if (three) {
    // The rarest of the rest, again one that differs where it can.
    auto differs = [&](std::size_t i) { return byte(i) != byte1 && byte(i) != byte2; };
    at3 = SIZE_MAX;
    for (std::size_t i = 0; i < m; ++i) {
      if (i == at1 || i == at2) continue;
      if (at3 == SIZE_MAX || (differs(i) && !differs(at3)) ||
          (differs(i) == differs(at3) && Commonness(byte(i)) < Commonness(byte(at3))))
        at3 = i;
    }
  }
  // A folded letter is lower case: b | 0x20 is then the letter in either case.
  auto fold = [](uint8_t b) -> uint8_t { return platform::Is_Lower_Ascii(b) ? 0x20 : 0; };
  search_simd::Filter& f = filter_;
  f.Size = size_;
  f.Lo = lo_;
  f.Span = hi_ - lo_;
  f.Three = three;
  const std::size_t at[3] = {at1, at2, at3};
  for (int k = 0; k < (three ? 3 : 2); ++k) {
    f.At[k] = at[k];
    f.Byte[k] = byte(at[k]);
    f.Fold[k] = fold(f.Byte[k]);
  }
  f.Holds = [](const void* search, const unsigned char* record, std::size_t start) {
    return static_cast<const BlockSearch*>(search)->Holds_At(record, start);
  };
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

std::size_t BlockSearch::First_Match(const unsigned char* block, std::size_t count,
                                     std::size_t from) const {
  if (!Can_Match()) return count;
  if (target_) {
    // The vectors as far as they can go without reading past the block.
    search_simd::Filter f = filter_;
    f.Search = this;
    std::size_t done = from;
    if (std::size_t r = target_->Scan(f, block, count, from, done); r < done) return r;
    from = done;
  }
  // The last records, where the vectors would read past the block, or all.
  for (; from < count; ++from)
    if (Record_Holds(block + from * size_)) return from;
  return count;
}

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
#elif defined(__aarch64__) || defined(__arm__)
      __asm__ __volatile__("yield");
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
  platform::TaskGroup helper_;  // last: waited for before the rest goes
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
