#include "puzzles/sort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "common/file_error.h"
#include "common/shell.h"
#include "common/short_string.h"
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

// One per record: the first eight bytes of its key, big-endian and padded
// with zeros, so most comparisons never touch the record itself.
struct Entry {
  uint64_t Prefix;
  uint32_t Index;
  uint8_t Length;
};

uint64_t Prefix_Of(std::string_view key) {
  uint64_t p = 0;
  for (std::size_t i = 0; i < 8; ++i)
    p = (p << 8) | (i < key.size() ? static_cast<uint8_t>(key[i]) : 0u);
  return p;
}

// Ascending keys; equal keys in the reverse of the file's order, which is
// where inserting each record before the first one whose key is not
// smaller would put them.
class Before {
 public:
  Before(const PuzzleRecord* records, SortKey key) : records_(records), key_(key) {}
  bool operator()(const Entry& a, const Entry& b) const {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    if (a.Length > 8 || b.Length > 8) {
      int c = Compare_Text(Sort_Key_Text(records_[a.Index], key_),
                           Sort_Key_Text(records_[b.Index], key_));
      if (c != 0) return c < 0;
    } else if (a.Length != b.Length) {
      return a.Length < b.Length;
    }
    return a.Index > b.Index;
  }

 private:
  const PuzzleRecord* records_;
  SortKey key_;
};

FileError Not_Enough_Memory() {
  FileError e = File_Failure("sort", kPuzzleFileNames.Data, ENOMEM);
  e.Reason = "Not enough memory to hold the whole file";
  e.Outcome = "PUZZLES.FIL is unchanged.";
  return e;
}

FileError Sort_File(PuzzleFile& file, SortKey key) {
  int64_t count = file.Record_Count();
  if (count < 2) return {};  // nothing can move
  if (count > std::numeric_limits<uint32_t>::max()) return Not_Enough_Memory();
  std::size_t n = static_cast<std::size_t>(count);
  // The records, one entry each, and the write buffer.
  std::size_t need = n * (sizeof(PuzzleRecord) + sizeof(Entry)) + (1u << 20);
  if (platform::Largest_Free_Block() < need) return Not_Enough_Memory();

  std::unique_ptr<PuzzleRecord[]> records;
  std::unique_ptr<Entry[]> order;
  try {
    records = std::make_unique_for_overwrite<PuzzleRecord[]>(n);
    order = std::make_unique_for_overwrite<Entry[]>(n);
  } catch (const std::bad_alloc&) {
    return Not_Enough_Memory();
  }
  if (FileError e = file.Read_Records_At(0, records.get(), n)) {
    e.Outcome = "PUZZLES.FIL is unchanged.";
    return e;
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view k = Sort_Key_Text(records[i], key);
    order[i] = Entry{Prefix_Of(k), static_cast<uint32_t>(i), static_cast<uint8_t>(k.size())};
  }
  std::sort(order.get(), order.get() + n, Before(records.get(), key));

  bool moved = false;
  for (std::size_t i = 0; i < n && !moved; ++i) moved = order[i].Index != i;
  if (!moved) return {};

  return file.Rebuild([&](Replacement& out, int64_t records_now) -> FileError {
    if (records_now != count) {
      FileError e = File_Failure("sort", kPuzzleFileNames.Data, EAGAIN);
      e.Reason = "The file changed while it was being sorted";
      return e;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (FileError e = out.Write(&records[order[i].Index], sizeof(PuzzleRecord))) return e;
    }
    return {};
  });
}

}  // namespace

std::string_view Sort_Key_Text(const PuzzleRecord& r, SortKey key) {
  switch (key) {
    case SortKey::Title: return r.PuzzleText.View();
    case SortKey::Type: return r.PuzzleType.View();
    case SortKey::Author: return r.PuzzleBy.View();
    case SortKey::Date: return r.PuzzleDate.View();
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
