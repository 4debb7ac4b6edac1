#pragma once

#include "common/file_error.h"
#include "puzzles/puzzle_file.h"

// Tidies the author of every puzzle.
void Clean_Puzzles();
// What Clean_Puzzles does to an open puzzle file: every record through
// Clean_Puzzle_Record, in one rebuild.
// report and dry_run: what changes is counted; dry, nothing is written.
[[nodiscard]] FileError Clean_Puzzle_File(PuzzleFile& file, RebuildReport* report = nullptr,
                                          bool dry_run = false);
// What the clean-up does to one record: authors capitalised, blank ones
// named, lengths above a field's capacity cut back.
void Clean_Puzzle_Record(PuzzleRecord& record);
