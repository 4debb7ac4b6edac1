// Finding records by text, for the editors' Find and the command line: the
// file is read in blocks of about a megabyte, never whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_error.h"
#include "common/record_file.h"
#include "common/record_search_simd.h"

// A length-prefixed text in a record: the length byte at Offset, then
// Capacity bytes. A length byte above Capacity counts as Capacity.
struct SearchField {
  std::size_t Offset;
  std::size_t Capacity;
};

// The text as it is matched: ASCII letters in lower case, other bytes as
// they are.
std::string Fold_Case(std::string_view text);

// One text looked for in blocks of whole records held in memory. A filter
// over the raw bytes (two of the text's bytes, case folded, at their
// distance; three when those are common) passes few records on; only those are checked field by
// field.
class BlockSearch {
 public:
  // How the filter runs: kAuto, the best vectors this machine has; kScalar,
  // the plain loop (the reference the vectors are tested against); or one
  // vector target by its Highway bit (HWY_AVX2, HWY_NEON, ...), so that
  // tests can run each.
  using Kernel = int64_t;
  static constexpr Kernel kAuto = 0, kScalar = -1;
  static bool Supported(Kernel kernel);
  // kScalar, then every vector target this machine runs, best first.
  static std::vector<Kernel> Kernels();
  static std::string Kernel_Name(Kernel kernel);

  BlockSearch(std::span<const SearchField> fields, std::size_t record_size, std::string_view text,
              Kernel kernel = kAuto);

  // The kernel it runs (kAuto resolved).
  Kernel Kernel_Used() const { return target_ ? target_->Bit : kScalar; }
  // False when no record can hold the text (it is empty or longer than
  // every field).
  bool Can_Match() const { return lo_ <= hi_; }
  // The first of records [from, count) in `block` that holds the text, or
  // count when none does.
  std::size_t First_Match(const unsigned char* block, std::size_t count, std::size_t from) const;

 private:
  bool Record_Holds(const unsigned char* record) const;
  bool Holds_At(const unsigned char* record, std::size_t at) const;
  bool Equal_At(const unsigned char* bytes) const;

  std::vector<SearchField> fields_;
  std::size_t size_;
  std::string needle_;                           // folded
  const search_simd::Target* target_ = nullptr;  // null: the plain loop
  // Where in a record a match can start: [lo_, hi_].
  std::size_t lo_ = 1, hi_ = 0;
  // The vector filter's bytes: two of the needle's, case folded, at their
  // distance; three when those are common (see the constructor).
  search_simd::Filter filter_;
};

// Calls found(record, bytes) for each record in [first, end), in order, one
// of whose fields holds `text` ignoring ASCII case; found returns false to
// stop there. between_blocks runs before each block after the first and
// returns false to stop (`stopped` says so). An empty text matches nothing.
// Over more than one block, a helper thread reads and searches every second
// block meanwhile; found and between_blocks still run on the caller's
// thread, and the helper is done when the call returns.
struct SearchScan {
  int64_t First = 0, End = 0;
  std::function<bool(int64_t record, const unsigned char* bytes)> Found;
  std::function<bool()> Between_Blocks;
};
[[nodiscard]] FileError Scan_For_Text(RecordFileBase& file, std::span<const SearchField> fields,
                                      std::string_view text, const SearchScan& scan,
                                      bool* stopped = nullptr);

// The first record after `after` (or from record 0 when after is -1) whose
// fields hold `text`, going on from record 0 once the end is reached; -1
// when no record does or the search was stopped.
[[nodiscard]] FileError Find_Next(RecordFileBase& file, std::span<const SearchField> fields,
                                  std::string_view text, int64_t after, int64_t& found,
                                  const std::function<bool()>& between_blocks = {},
                                  bool* stopped = nullptr);
