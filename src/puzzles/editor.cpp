#include "puzzles/editor.h"

void Puzzle_Editor() {}
