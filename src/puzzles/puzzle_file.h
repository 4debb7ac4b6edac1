// The puzzle record and PUZZLES.FIL: a bare sequence of 126-byte records in
// the current directory, shared with the game's nodes.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/file_error.h"
#include "common/record_file.h"
#include "common/record_search.h"
#include "common/short_string.h"

struct PuzzleRecord {
  ShortString<20> PuzzleType;
  ShortString<50> PuzzleText;  // the hidden phrase: "title" to the sort
  ShortString<35> PuzzleBy;    // empty when the author is unknown
  ShortString<8> PuzzleDate;   // MM-DD-YY when made here; never parsed
  ShortString<8> PuzzleTime;   // HH:MM:SS when made here; never parsed
};
static_assert(sizeof(PuzzleRecord) == 126);
static_assert(offsetof(PuzzleRecord, PuzzleType) == 0);
static_assert(offsetof(PuzzleRecord, PuzzleText) == 21);
static_assert(offsetof(PuzzleRecord, PuzzleBy) == 72);
static_assert(offsetof(PuzzleRecord, PuzzleDate) == 108);
static_assert(offsetof(PuzzleRecord, PuzzleTime) == 117);

// The texts Find looks in: type, text, author.
inline constexpr SearchField kPuzzleSearchFields[] = {
    {offsetof(PuzzleRecord, PuzzleType), 20},
    {offsetof(PuzzleRecord, PuzzleText), 50},
    {offsetof(PuzzleRecord, PuzzleBy), 35},
};

inline constexpr RecordFileNames kPuzzleFileNames{"PUZZLES.FIL", "PUZZLES.JNL"};
inline constexpr std::string_view kPuzzleListingName = "PUZZLES.TXT";

using PuzzleFile = RecordFile<PuzzleRecord>;

// The shared record buffer the editor and the listing fill by reading.
extern PuzzleRecord PuzzleBuffer;
// All 126 bytes of PuzzleBuffer to zero: every field empty.
void Clear_Puzzle_Record();

// The listing's " Puzzle File not Found !" window, with the OS's reason when
// there is a PUZZLES.FIL that could not be opened. Beeps and waits for a key.
void Show_Puzzle_File_Not_Found(std::string_view title, const FileError& error);
// Tells the operator once when PUZZLES.FIL ends in a record cut short.
void Tell_Partial_Record(PuzzleFile& file);
