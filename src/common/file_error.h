// A failed file operation as a value: what failed, on which file, the OS's
// reason, and what that means for the data. The data floor returns it; the
// window (file_error_window.h) or the command line says it.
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

// "1 puzzle", "3 puzzles": a count with its noun, singular or plural.
std::string Count_Of(int64_t n, std::string_view noun);
// "1 byte", "7 bytes".
std::string Byte_Count(int64_t n);
