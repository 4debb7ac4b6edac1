#include "puzzles/cleanup.h"

#include <string_view>

#include "common/change_log.h"
#include "common/dialogs.h"
#include "common/file_error.h"
#include "common/file_error_window.h"
#include "common/shell.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "puzzles/puzzle_file.h"
#include "tui/screen.h"
#include "tui/windows.h"

void Clean_Puzzle_Record(PuzzleRecord& r) {
  r.PuzzleType.Cut_To_Capacity();
  r.PuzzleText.Cut_To_Capacity();
  r.PuzzleDate.Cut_To_Capacity();
  r.PuzzleTime.Cut_To_Capacity();
  // Capitalize_First, done in place: it runs for every record of a file
  // that may hold millions, and going through Capitalize_First's string
  // costs 4x here (BM_CleanRecords: 8 ms against 35 ms a million records).
  r.PuzzleBy.Cut_To_Capacity();
  if (r.PuzzleBy.Length > 0) r.PuzzleBy.Text[0] = platform::Upper_Ascii(r.PuzzleBy.Text[0]);
  std::string_view author = r.PuzzleBy.View();
  if (author.empty() || author == " " || author == "  " || author == "   ")
    r.PuzzleBy.Assign("UNKNOWN AUTHOR");
  if (r.PuzzleBy.View().find(" Unknown Author") != std::string_view::npos)
    r.PuzzleBy.Assign("UNKNOW AUTHOR");
}

FileError Clean_Puzzle_File(PuzzleFile& file, RebuildReport* report, bool dry_run) {
  return file.Rewrite_Via_Temp(Clean_Puzzle_Record, std::nullopt, nullptr, report, dry_run);
}

void Clean_Puzzles() {
  Clear_Status_Line();
  Make_Window(12, 15, 68, 19, 11, 0, 2);
  Write_Center(17, 13, 0, "Clean Up the Puzzle, Looking for Extra Spaces");
  Write_Center(18, 7, 0, kUndoPuzzles);
  PuzzleFile file(kPuzzleFileNames);
  if (FileError e = file.Open()) {
    Show_Puzzle_File_Not_Found(" Clean Puzzles ", e);
  } else {
    Tell_Partial_Record(file);
    platform::Present();
    RebuildReport report;
    if (FileError e = Clean_Puzzle_File(file, &report))
      Show_File_Error(e);
    else
      (void)Log_Change(kPuzzleFileNames.Data, Counted_Change("clean: ", report.Changed,
                                                             report.Records, "puzzle", "changed"));
    // Nothing is written through this handle: a failing close loses nothing.
    (void)file.Close();
  }
  Clear_Status_Line();
  Remove_Window();
}
