#pragma once

enum class SortKey { Title, Type, Author, Date };

// Puts PUZZLES.FIL into ascending order of the key's field.
void Sort_Puzzle_File(SortKey key);
