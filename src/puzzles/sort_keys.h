// The four sort keys in one table: the name the command line takes, the
// menu pick's window title and message, and the field compared. The Sort
// menu, the command line and the sort engine all read it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "puzzles/puzzle_file.h"

// In the order of the Sort menu's picks.
enum class SortKey { Title, Type, Author, Date };

// Where a key lies in a record (its length byte), and how long it can be.
struct KeyField {
  std::size_t Offset;
  std::size_t Capacity;
};

struct SortKeyInfo {
  SortKey Key;
  std::string_view Name;     // "title", as `sort --by` takes it
  std::string_view Title;    // the window's title: " Sort by Title "
  std::string_view Message;  // the window's line: "Sort Puzzle File by Puzzle Title"
  KeyField Field;
};

inline constexpr SortKeyInfo kSortKeys[] = {
    {SortKey::Title,
     "title",
     " Sort by Title ",
     "Sort Puzzle File by Puzzle Title",
     {offsetof(PuzzleRecord, PuzzleText), 50}},
    {SortKey::Type,
     "type",
     " Sort by Type ",
     "Sort Puzzle File by Puzzle Type",
     {offsetof(PuzzleRecord, PuzzleType), 20}},
    {SortKey::Author,
     "author",
     " Sort by Author ",
     "Sort Puzzle File by Author Name",
     {offsetof(PuzzleRecord, PuzzleBy), 35}},
    {SortKey::Date,
     "date",
     " Sort by Date ",
     "Sort Puzzle File by Puzzle Date",
     {offsetof(PuzzleRecord, PuzzleDate), 8}},
};

constexpr const SortKeyInfo& Sort_Key_Info(SortKey key) {
  return kSortKeys[static_cast<std::size_t>(key)];
}
constexpr KeyField Key_Field(SortKey key) {
  return Sort_Key_Info(key).Field;
}
// The key `sort --by` names; null for none.
constexpr const SortKeyInfo* Sort_Key_Named(std::string_view name) {
  for (const SortKeyInfo& k : kSortKeys)
    if (k.Name == name) return &k;
  return nullptr;
}

static_assert(Sort_Key_Info(SortKey::Date).Key == SortKey::Date, "the table is in key order");
