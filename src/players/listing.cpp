#include "players/listing.h"

void Print_Users() {}
