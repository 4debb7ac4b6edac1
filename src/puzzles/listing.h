#pragma once

#include "common/file_error.h"
#include "common/listings.h"
#include "puzzles/puzzle_file.h"

// Writes PUZZLES.TXT, four lines a puzzle.
void Print_Puzzles();
// What Print_Puzzles writes, from an open puzzle file: PUZZLES.TXT (see
// ListingFile), no question asked.
[[nodiscard]] FileError Write_Puzzle_Listing(PuzzleFile& file);
// The same text handed to write a stretch at a time.
[[nodiscard]] FileError Write_Puzzle_Listing(PuzzleFile& file, const ListingSink& write);
