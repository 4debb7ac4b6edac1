// The two file tests the data functions share. Names are looked up in the
// current directory ignoring case, an exact match first.
#pragma once

#include <cstdint>
#include <string_view>

// True when any directory entry of that name exists (directories too); an
// empty name is never found.
bool File_Exists(std::string_view name);
// The file's length in bytes, or -1 when it cannot be opened (for reading
// and writing, or failing that for reading).
int32_t File_Size_Bytes(std::string_view name);
