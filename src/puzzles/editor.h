#pragma once

// The puzzle editor (Editor System, Puzzle Editor).
void Puzzle_Editor();
