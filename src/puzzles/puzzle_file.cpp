#include "puzzles/puzzle_file.h"

#include <cstring>
#include <string>

#include "common/files.h"
#include "common/shell.h"
#include "tui/screen.h"
#include "tui/windows.h"

PuzzleRecord PuzzleBuffer;

void Clear_Puzzle_Record() {
  std::memset(&PuzzleBuffer, 0, sizeof PuzzleBuffer);
}

void Show_Puzzle_File_Not_Found(std::string_view title, const FileError& error) {
  Make_Window(10, 17, 70, 21, 11, 0, 2);
  Write_Window_Title(70, 17, title);
  if (File_Exists(kPuzzleFileNames.Data))
    Write_Center(18, 15, 0, std::string(kPuzzleFileNames.Data) + ": " + error.Reason_Text());
  Write_Center(19, 12, 0, " Puzzle File not Found !");
  Write_Center(20, 14, 0, " Hit Any Key ");
  Goto_XY(20, 40);
  Beep();
  Get_Key();
  Remove_Window();
}

void Tell_Partial_Record(PuzzleFile& file) {
  int64_t bytes = file.Partial_Bytes();
  if (bytes == 0) return;
  Show_File_Notice(" Puzzle File ",
                   "PUZZLES.FIL ends in a puzzle cut short (" + std::to_string(bytes) + " bytes).",
                   "Only whole puzzles are used; those bytes are kept as they are.");
}
