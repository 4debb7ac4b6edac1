#pragma once

#include "common/file_error.h"
#include "common/listings.h"
#include "players/player_file.h"

// Writes ZILVUSER.TXT, three lines a player.
void Print_Users();
// What Print_Users writes, from an open player file: ZILVUSER.TXT (see
// ListingFile), no question asked.
[[nodiscard]] FileError Write_User_Listing(UserFile& file);
// The same text handed to write a stretch at a time.
[[nodiscard]] FileError Write_User_Listing(UserFile& file, const ListingSink& write);
