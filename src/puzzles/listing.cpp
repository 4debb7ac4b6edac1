#include "puzzles/listing.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "common/file_error.h"
#include "common/file_error_window.h"
#include "common/files.h"
#include "common/listings.h"
#include "common/shell.h"
#include "platform/pc.h"
#include "puzzles/puzzle_file.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

constexpr std::string_view kTitle = " Puzzle Print/Dump ";

// The longest block a record can give, and room for the fixed-size copies
// below, which may run past the text they carry.
constexpr std::size_t kMaxBlock = 16 + 50 + 2 + 16 + 21 + 20 + 35 + 2 + 16 + 8 + 18 + 8 + 2 + 2;

// Fixed-size copies where the user listing copies by length: for the
// puzzle listing's five fields they pay (BM_PrintPuzzles, a million records:
// 60 ms against 100 ms with string_view copies, 42 ms for the bare write).
template <std::size_t N>
char* Put(char* p, const char (&s)[N]) {
  std::memcpy(p, s, N - 1);
  return p + (N - 1);
}

// Copies the whole field (a fixed size, so no call and no branch) and moves
// on by the text's length; whatever follows overwrites the rest.
template <std::size_t N>
char* Put(char* p, const ShortString<N>& s) {
  std::memcpy(p, s.Text, N);
  return p + s.Size();
}

char* Put_Block(char* p, const PuzzleRecord& r) {
  p = Put(p, " Puzzle Name :  ");
  p = Put(p, r.PuzzleText);
  p = Put(p, "\r\n Puzzle Type :  ");
  char* type = p;
  p = Put(p, r.PuzzleType);
  std::memset(p, ' ', 21);  // the type is padded to 21 characters
  p = type + 21;
  if (r.PuzzleBy.Empty()) {
    p = Put(p, "  ->   Puzzle BY :  Unknow Author ");
  } else {
    p = Put(p, "  ->   Puzzle BY :  ");
    p = Put(p, r.PuzzleBy);
  }
  p = Put(p, "\r\n Puzzle Date :  ");
  p = Put(p, r.PuzzleDate);
  p = Put(p, "   Puzzle Time :  ");
  p = Put(p, r.PuzzleTime);
  return Put(p, "\r\n\r\n");
}

}  // namespace

FileError Write_Puzzle_Listing(PuzzleFile& file) {
  return Write_Listing(file, kPuzzleListingName, kMaxBlock,
                       [](char* p, const auto& r) { return Put_Block(p, r); });
}

FileError Write_Puzzle_Listing(PuzzleFile& file, const ListingSink& write) {
  return Write_Listing_To(
      file, kPuzzleListingName, kMaxBlock, [](char* p, const auto& r) { return Put_Block(p, r); },
      write);
}

void Print_Puzzles() {
  Clear_Status_Line();
  Clear_Puzzle_Record();
  PuzzleFile file(kPuzzleFileNames);
  if (FileError e = file.Open()) {
    Show_Puzzle_File_Not_Found(kTitle, e);
    return;
  }
  Tell_Partial_Record(file);
  if (File_Exists(kPuzzleListingName) &&
      !May_Overwrite("Puzzles.Txt already Exist do you want to over write it ?"))
    return;

  Make_Window(10, 17, 70, 21, 11, 0, 2);
  Write_Window_Title(70, 17, kTitle);
  Write_Center(19, 12, 0, " Writing PUZZLES.FIL to the ASCII file : PUZZLES.TXT ");
  platform::Present();
  FileError e = Write_Puzzle_Listing(file);
  // Only read from here: a failing close loses nothing.
  (void)file.Close();
  if (e) Show_File_Error(e);
  Remove_Window();
}
