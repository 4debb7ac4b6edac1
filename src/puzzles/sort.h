// The Puzzle Sort picks: the window, the key, the work (the whole file read
// into the sort engine) and the write back through the file's rebuild.
#pragma once

#include "common/file_error.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort_engine.h"

// Puts PUZZLES.FIL into ascending order of the key's field. Equal keys end
// in the reverse of their order in the file.
void Sort_Puzzle_File(SortKey key);
// What Sort_Puzzle_File does to an open puzzle file, without a window.
// report and dry_run: the records moved are counted; dry, nothing is written.
[[nodiscard]] FileError Sort_Puzzles(PuzzleFile& file, SortKey key, RebuildReport* report = nullptr,
                                     bool dry_run = false);
// Puzzle Sort pick k (1 Title, 2 Type, 3 Author, 4 Date): the sort inside
// its window.
void Sort_Puzzle_Window(int k);
