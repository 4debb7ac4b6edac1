#include "puzzles/listing.h"

void Print_Puzzles() {}
