#include "puzzles/cleanup.h"

void Clean_Puzzles() {}
