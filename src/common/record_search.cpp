#include "common/record_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ascii.h"

namespace {

constexpr std::size_t kBlockBytes = 1u << 20;

// The texts of a block's records, packed one after another with a zero byte
// after each and folded in one pass; memmem then runs over all of them at
// once instead of field by field.
class PackedTexts {
 public:
  void Pack(const unsigned char* block, std::size_t records, std::size_t record_size,
            std::span<const SearchField> fields) {
    bytes_.resize(records * (record_size + fields.size()));
    ends_.resize(records);
    std::size_t at = 0;
    for (std::size_t r = 0; r < records; ++r) {
      const unsigned char* rec = block + r * record_size;
      for (const SearchField& f : fields) {
        std::size_t n = std::min<std::size_t>(rec[f.Offset], f.Capacity);
        std::memcpy(&bytes_[at], rec + f.Offset + 1, n);
        at += n;
        bytes_[at++] = 0;
      }
      ends_[r] = at;
    }
    used_ = at;
    for (std::size_t i = 0; i < used_; ++i) bytes_[i] = platform::Lower_Ascii(bytes_[i]);
  }

  // The index of the first record from `record` on whose texts hold the
  // needle, or -1. A match never runs across a field's end.
  int64_t First_Match(std::string_view needle, std::size_t record) const {
    const unsigned char* base = bytes_.data();
    std::size_t from = record == 0 ? 0 : ends_[record - 1];
    while (from + needle.size() <= used_) {
      const void* hit = memmem(base + from, used_ - from, needle.data(), needle.size());
      if (!hit) return -1;
      std::size_t at = static_cast<const unsigned char*>(hit) - base;
      // A zero byte inside the match means it crossed from one field into the next.
      if (!std::memchr(base + at, 0, needle.size())) {
        auto rec = std::upper_bound(ends_.begin(), ends_.end(), at) - ends_.begin();
        return rec;
      }
      from = at + 1;
    }
    return -1;
  }

 private:
  std::vector<unsigned char> bytes_;
  std::vector<std::size_t> ends_;  // where each record's texts end
  std::size_t used_ = 0;
};

}  // namespace

std::string Fold_Case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(platform::Lower_Ascii(static_cast<uint8_t>(c)));
  return out;
}

FileError Scan_For_Text(RecordFileBase& file, std::span<const SearchField> fields,
                        std::string_view text, const SearchScan& scan, bool* stopped) {
  if (stopped) *stopped = false;
  if (text.empty() || scan.First >= scan.End) return {};
  const std::string needle = Fold_Case(text);
  const std::size_t size = file.Record_Size();
  const std::size_t per_block = std::max<std::size_t>(1, kBlockBytes / size);
  std::vector<unsigned char> block(per_block * size);
  PackedTexts packed;
  for (int64_t first = scan.First; first < scan.End;) {
    if (first != scan.First && scan.Between_Blocks && !scan.Between_Blocks()) {
      if (stopped) *stopped = true;
      return {};
    }
    std::size_t n = static_cast<std::size_t>(std::min<int64_t>(scan.End - first, per_block));
    if (FileError e = file.Read_Records_At(first, block.data(), n)) return e;
    packed.Pack(block.data(), n, size, fields);
    for (std::size_t from = 0; from < n;) {
      int64_t hit = packed.First_Match(needle, from);
      if (hit < 0) break;
      std::size_t r = static_cast<std::size_t>(hit);
      if (!scan.Found(first + static_cast<int64_t>(r), block.data() + r * size)) return {};
      from = r + 1;
    }
    first += static_cast<int64_t>(n);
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
