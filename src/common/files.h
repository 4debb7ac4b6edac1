// The two file tests the data functions share. Names are looked up in the
// current directory ignoring case, an exact match first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True when any directory entry of that name exists (directories too); an
// empty name is never found.
bool File_Exists(std::string_view name);
// The file's length in bytes, or -1 when it cannot be opened (for reading
// and writing, or failing that for reading).
int32_t File_Size_Bytes(std::string_view name);

// The data folder (the current directory) as the user knows it: the
// shell's $PWD when that names this folder (its links as typed), else the
// absolute path.
std::string Data_Folder_Shown();
// "/srv/bbs/zilvar: no PUZZLES.FIL here": the notice of a missing data file
// that names where it was looked for.
// At most width characters: a long folder loses its start ("...").
std::string No_File_Here(std::string_view name, std::size_t width = std::string::npos);
// Set when the folder was named (-C DIR, KROVNEST_DIR) rather than being
// where the program was started: the editor's notices then name it too.
void Set_Data_Folder_Named(bool named);
bool Data_Folder_Named();
