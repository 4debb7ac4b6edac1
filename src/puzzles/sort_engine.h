// The sort engine: puts the records of a whole puzzle file, held in memory,
// into the order of one text field. Each record's index goes into one of
// 65,536 buckets by its key's first two bytes (256 by the first byte, for a
// file too small for helper threads), counted as the records are read;
// helper threads sort the buckets in order on the next key bytes while the
// writer hands out the ones already sorted. About six bytes a
// record besides the records. It knows nothing of windows or files, so it
// can be read and measured on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common/file_error.h"
#include "puzzles/sort_keys.h"

struct PuzzleRecord;

// The field a key compares.
std::string_view Sort_Key_Text(const PuzzleRecord& record, SortKey key);

// Orders records by a key: ascending by its bytes, a key that is a prefix
// of another first, equal keys in the reverse of their order in the file
// (where inserting each record before the first one whose key is not
// smaller would put them).
class SortEngine {
 public:
  // Memory the engine takes for n records, besides the records themselves.
  static std::size_t Memory_For(std::size_t n);
  // Threads the engine works with for n records (the caller's among them).
  static std::size_t Threads_For(std::size_t n);

  // records: n of them, at most 2^32 - 1, which stay in place while the
  // engine lives and are filled in before their keys are taken.
  SortEngine(const PuzzleRecord* records, std::size_t n, SortKey key);
  ~SortEngine();
  SortEngine(const SortEngine&) = delete;
  SortEngine& operator=(const SortEngine&) = delete;

  // Takes the engine's memory; false when there is not enough.
  bool Allocate();
  // The keys of records first .. first + count - 1, taken while they are at
  // hand (just read).
  void Take_Keys(std::size_t first, std::size_t count);
  // Once every key is taken: whether most records are out of order (their
  // keys' first bytes fall often from one record to the next), so that
  // the sort will move nearly all of them.
  bool Mostly_Out_Of_Order() const;
  // Once every key is taken: the records in order of their buckets.
  void Sort_Prefixes();

  // Hands every record to `write` in its final order, a block of whole
  // records at a time. Each group of buckets goes as soon as it is sorted,
  // so the disk is busy while the rest is still being sorted. Stops at the
  // first failure `write` returns. May be called again: the same records
  // in the same order, with nothing left to sort.
  // moved: records to be read elsewhere than where the engine found them
  // (records First .. End - 1 at At, in file order), sorted by First.
  using Write = std::function<FileError(const void* data, std::size_t bytes)>;
  struct Moved {
    std::size_t First, End;
    const char* At;
  };
  // A helper thread that goes a long bound without finishing its part
  // ends it with an error, never a hang (see Abandoned()).
  FileError Write_In_Order(const Write& write, const std::vector<Moved>& moved = {});
  // A helper was given up on: it may still read the records, so their
  // memory must never be freed (the engine keeps its own for the same
  // reason).
  bool Abandoned() const { return abandoned_; }
  // Every key taken at once, on the engine's threads: the records are all
  // in place already.
  void Take_All_Keys();

 private:
  class Keys;
  class BucketSorter;
  struct Groups;
  static std::size_t Scratch_For(std::size_t n);
  static std::size_t Block_For(std::size_t n);
  static std::size_t Buckets_For(std::size_t n);
  static std::size_t Gather_Buffers(std::size_t n);
  std::size_t Slice_Start(std::size_t s) const { return s * n_ / threads_; }
  FileError Helper_Lost();

  const PuzzleRecord* records_;
  std::size_t n_;
  KeyField field_;
  std::size_t threads_;
  std::size_t buckets_count_;  // by the first two key bytes, or (a small file) one
  uint32_t prefix_;            // key bytes the buckets go by
  std::size_t block_;          // records a block of the output
  std::unique_ptr<Keys> keys_;
  std::unique_ptr<uint32_t[]> order_;                   // record indices, bucket by bucket
  std::unique_ptr<uint16_t[]> buckets_;                 // each record's, until placed
  std::vector<std::vector<uint32_t>> counts_;           // a slice's records in each bucket
  std::vector<std::unique_ptr<BucketSorter>> sorters_;  // one a thread
  std::unique_ptr<Groups> groups_;
  std::unique_ptr<PuzzleRecord[]> gather_;
  bool abandoned_ = false;
};
