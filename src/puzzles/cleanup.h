#pragma once

struct PuzzleRecord;

// Tidies the author of every puzzle.
void Clean_Puzzles();
// What the clean-up does to one record: authors capitalised, blank ones
// named, lengths above a field's capacity cut back.
void Clean_Puzzle_Record(PuzzleRecord& record);
