// The one window for every failed file operation: what failed, on which
// file, the OS's reason, and what that means for the data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct FileError {
  int Code = 0;           // errno; 0 when nothing failed
  std::string Operation;  // "write", "flush to disk", ...
  std::string File;       // the name as the operator knows it
  std::string Reason;     // when set, said instead of the OS's text
  std::string Outcome;    // e.g. "PUZZLES.FIL is unchanged."
  bool In_Use = false;    // another program's lock outlasted the wait: try again later

  bool Failed() const { return Code != 0; }
  explicit operator bool() const { return Failed(); }
  // "Could not write PUZZLES.JNL"
  std::string What() const;
  // The OS's text for Code, unless Reason says otherwise.
  std::string Reason_Text() const;
  // All of it on one line, for a place with no window (the command line):
  // "Could not write PUZZLES.FIL: No space left on device. PUZZLES.FIL is unchanged."
  std::string Text() const;
};

FileError File_Failure(std::string_view operation, std::string_view file, int code);
// The Outcome of a failure that left the file as it was: "PUZZLES.FIL is
// unchanged.", or with what follows: "PUZZLES.FIL is unchanged; try again."
std::string Unchanged(std::string_view file, std::string_view then = {});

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
// "1 byte", "7 bytes".
std::string Byte_Count(int64_t n);
