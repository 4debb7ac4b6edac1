#pragma once

// Writes PUZZLES.TXT, four lines a puzzle.
void Print_Puzzles();
