// Pieces the two listings share: the question before an existing listing is
// overwritten, and the window for a data file that is not there.
#pragma once

#include <string_view>

#include "common/file_error.h"

// The " File Exist Error " window at (5,17)-(75,20) with the question on row
// 18; beeps, reads keys until Enter, Y or N (either case) and takes the
// window away. True for Enter and Y.
bool May_Overwrite(std::string_view question);

// The not-found window at (x1,17)-(x2,21): message on row 19, " Hit Any Key "
// on row 20. When data_name exists but open_error says it could not be
// opened, the OS's reason goes on row 18. Beeps and waits for a key.
void Show_Data_File_Not_Found(int x1, int x2, std::string_view title, std::string_view message,
                              std::string_view data_name, const FileError& open_error);
