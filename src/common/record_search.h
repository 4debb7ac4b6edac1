// Finding records by text, for the editors' Find and the command line: the
// file is read in blocks of about a megabyte, never whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/file_error.h"
#include "common/record_file.h"

// A length-prefixed text in a record: the length byte at Offset, then
// Capacity bytes. A length byte above Capacity counts as Capacity.
struct SearchField {
  std::size_t Offset;
  std::size_t Capacity;
};

// The text as it is matched: ASCII letters in lower case, other bytes as
// they are.
std::string Fold_Case(std::string_view text);

// Calls found(record, bytes) for each record in [first, end), in order, one
// of whose fields holds `text` ignoring ASCII case; found returns false to
// stop there. between_blocks runs before each block after the first and
// returns false to stop (`stopped` says so). An empty text matches nothing.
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
