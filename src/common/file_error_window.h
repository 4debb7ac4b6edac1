// The one window for every failed file operation: what failed, on which
// file, the OS's reason, and what that means for the data; and the same
// window for the notices and questions of the data files.
#pragma once

#include <string_view>

#include "common/file_error.h"

// Beeps, shows the window over whatever is on the screen, waits for a key
// and puts the screen back as it was.
void Show_File_Error(const FileError& error);
// The same window for something the operator should know that is not a
// failure: up to three lines.
void Show_File_Notice(std::string_view title, std::string_view line1, std::string_view line2 = {},
                      std::string_view line3 = {});
// The same window asking yes or no on its last row; Enter and Y are yes.
bool Ask_File_Question(std::string_view title, std::string_view line1, std::string_view line2,
                       std::string_view line3);
// The same window offering a choice of keys on its last row (`prompt`):
// the key pressed, in upper case, among `keys`; Esc is the first of them.
char Ask_File_Choice(std::string_view title, std::string_view line1, std::string_view line2,
                     std::string_view line3, std::string_view prompt, std::string_view keys);
// The journal's notices and questions at an open, in this window (the
// editor's; the command line prints them instead).
void Use_Window_Journal_Prompts();
