/*
 * Holds the one record buffer its callers share, and words the notices for a puzzle file that is
 * missing or ends mid-record.
 */
#include "puzzles/puzzle_file.h"

#include <cstring>
#include <string>

#include "common/file_error_window.h"
#include "common/listings.h"

PuzzleRecord PuzzleBuffer;

void Clear_Puzzle_Record() {
  std::memset(&PuzzleBuffer, 0, sizeof PuzzleBuffer);
}

void Show_Puzzle_File_Not_Found(std::string_view title, const FileError& error) {
  Show_Data_File_Not_Found(10, 70, title, " Puzzle File not Found !", kPuzzleFileNames.Data, error);
}

void Tell_Partial_Record(PuzzleFile& file) {
  int64_t bytes = file.Partial_Bytes();
  // Zero when the length is a multiple of 126; a 300-byte file leaves 48 after two puzzles.
  if (bytes == 0) return;
  Show_File_Notice(" Puzzle File ",
                   "PUZZLES.FIL ends in a puzzle cut short (" + Byte_Count(bytes) + ").",
                   "Only whole puzzles are used; those bytes are kept as they are.");
}
