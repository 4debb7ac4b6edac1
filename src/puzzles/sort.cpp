#include "puzzles/sort.h"

void Sort_Puzzle_File(SortKey) {}
