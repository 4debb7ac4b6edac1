#pragma once

// Tidies the author of every puzzle.
void Clean_Puzzles();
