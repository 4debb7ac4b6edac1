// The sort engine: puts the records of a whole puzzle file, held in memory,
// into the order of one text field. One packed entry per record (its key's
// first eight bytes and its index), a radix pass over those prefixes, then
// each run of equal prefixes finished on the next key bytes just before its
// records are handed out, reading ahead of the records it visits. It knows
// nothing of windows or files, so it can be read and measured on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "common/file_error.h"

struct PuzzleRecord;

enum class SortKey { Title, Type, Author, Date };

// Where a key lies in a record (its length byte), and how long it can be.
struct KeyField {
  std::size_t Offset;
  std::size_t Capacity;
};
KeyField Key_Field(SortKey key);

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
  // Once every key is taken: the entries in order of their prefixes.
  void Sort_Prefixes();

  // Hands every record to `write` in its final order, a block of whole
  // records at a time. Each run of equal prefixes is finished just before
  // its records go, so the disk is busy while the rest is still being
  // sorted. Stops at the first failure `write` returns.
  using Write = std::function<FileError(const void* data, std::size_t bytes)>;
  FileError Write_In_Order(const Write& write);

 private:
  struct Entry;
  class PrefixRunSorter;

  const PuzzleRecord* records_;
  std::size_t n_;
  KeyField field_;
  std::unique_ptr<Entry[]> entries_, spare_;
  std::unique_ptr<uint8_t[]> lengths_;
  std::unique_ptr<PuzzleRecord[]> gather_;
};
