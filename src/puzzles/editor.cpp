/*
 * Lets the operator browse, add, edit and delete puzzles. The browser reads a record into the
 * shared PuzzleBuffer; Show_Current copies its text fields to three edit buffers, the form changes
 * those, and Fill_Record puts them back before Write_Back or Append saves. An edit therefore
 * relies on Show_Current having run for the puzzle on display. Run_Record_Editor drives the
 * commands, which it gets as callbacks. A file that cannot be opened ends the editor after a
 * message.
 */
#include "puzzles/editor.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "common/browse.h"
#include "common/dialogs.h"
#include "common/file_error.h"
#include "common/file_error_window.h"
#include "common/shell.h"
#include "common/stamps.h"
#include "puzzles/puzzle_file.h"
#include "tui/forms.h"
#include "tui/screen.h"
#include "tui/strutil.h"

namespace {

std::string TypeBuffer, TextBuffer, AuthorBuffer;  // capacities 20, 50, 39
std::string FindText;  // the last text searched for, kept for the next Find

constexpr int kTypeCapacity = 20;
constexpr int kTextCapacity = 50;
constexpr int kAuthorCapacity = 39;

void Draw_Editor_Window() {
  Draw_Record_Window(" Puzzle Editor ",
                     {{6, 9, "Puzzle No #  : "},
                      {50, 9, "Total Puzzles #: "},
                      {6, 10, "Date Created : "},
                      {50, 10, "Time Created   : "},
                      {6, 11, "Puzzle Type  : "},
                      {6, 12, "Puzzle Text  : "},
                      {6, 13, "Entered By   : "}},
                     "<Esc> to Exit <D>elete Puzzle <N>ext Puzzle <P>revious Puzzle. ",
                     "<E>dit Current Puzzle <A>dd Puzzle <G>oto Number <F10> to SAVE Puzzle.");
}

// The edit buffers from the record just read, and the record on screen.
void Show_Current(const RecordBrowser& browser) {
  TypeBuffer = PuzzleBuffer.PuzzleType.Str();
  AuthorBuffer = PuzzleBuffer.PuzzleBy.Str();
  TextBuffer = PuzzleBuffer.PuzzleText.Str();
  const int64_t count = browser.Count();
  Write_Editor_Title(" Puzzle Editor ");
  // Blanks go down first because a shorter value does not cover a longer one: 9 written over 10
  // would read 90.
  const std::string blanks(8, ' ');
  Write_Value(21, 10, 12, blanks);
  Write_Value(67, 10, 12, blanks);
  Write_Value(67, 9, 12, blanks);
  Write_Value(21, 9, 12, blanks);
  Write_Value(67, 9, 12, Int_To_Str(static_cast<int32_t>(count)));
  // Current() counts from 0, so the first puzzle shows as 1; an empty file shows 0.
  Write_Value(21, 9, 12, Int_To_Str(static_cast<int32_t>(count == 0 ? 0 : browser.Current() + 1)));
  Write_Value(21, 10, 12, PuzzleBuffer.PuzzleDate.View());
  Write_Value(67, 10, 12, PuzzleBuffer.PuzzleTime.View());
  Write_Value(21, 11, 7, std::string(20, '.') + "   ");
  Write_Value(21, 12, 7, std::string(53, '.') + "  ");
  Write_Value(21, 13, 7, std::string(43, '.') + "  ");
  Write_Value(21, 11, 10, TypeBuffer);
  Write_Value(21, 12, 14, TextBuffer);
  // The default name is only drawn here; AuthorBuffer stays empty, and the record gets the name
  // when Fill_Record runs.
  Write_Value(21, 13, 13, AuthorBuffer.empty() ? std::string("UNKNOWN AUTHOR") : AuthorBuffer);
}

void Run_Puzzle_Form() {
  Run_Editor_Form(3, [] {
    // The first four numbers are the neighbouring fields, which form a ring: 3 and 2 around field
    // 1, 1 and 3 around field 2. The last two are where Show_Current draws the same text.
    Place_Editor_Field(1, {3, 2, 3, 2, 21, 11}, " Please Enter Puzzle Type (up to 20 Charactors) ");
    Bind_Text_Field(1, &TypeBuffer, kTypeCapacity, std::string(20, '*'));
    Place_Editor_Field(2, {1, 3, 1, 3, 21, 12}, " Please Enter Puzzle Text (Up to 50 Charactors) ");
    Bind_Text_Field(2, &TextBuffer, kTextCapacity, std::string(55, '*'));
    Place_Editor_Field(3, {2, 1, 2, 1, 21, 13},
                       " Please Enter Name of Person Puzzle By (Up to 39 Charactors) ");
    Bind_Text_Field(3, &AuthorBuffer, kAuthorCapacity, std::string(43, '*'));
  });
}

// The record buffer from the edit buffers, as every save stores it.
void Fill_Record() {
  // Date and time are left alone, so an edit keeps the creation stamps and only Add_Command sets
  // new ones.
  PuzzleBuffer.PuzzleType.Assign(Capitalize_First(TypeBuffer));
  PuzzleBuffer.PuzzleText.Assign(Capitalize_First(TextBuffer));
  PuzzleBuffer.PuzzleBy.Assign(Capitalize_First(AuthorBuffer));
  if (PuzzleBuffer.PuzzleBy.Empty()) PuzzleBuffer.PuzzleBy.Assign("UNKNOWN AUTHOR");
}

void Edit_Command(RecordBrowser& browser) {
  Write_Editor_Title("  Edit Puzzle  ");
  Run_Puzzle_Form();
  Fill_Record();
  if (FileError e = browser.Write_Back()) Show_File_Error(e);
  Clear_Status_Line();
}

// False when the editor is to end (the type was left empty).
bool Add_Command(RecordBrowser& browser) {
  Clear_Status_Line();
  TypeBuffer.clear();
  TextBuffer.clear();
  AuthorBuffer.clear();
  Write_Editor_Title("  Add Puzzle   ");
  // With 12 puzzles on file, both the number and the total show 13 before anything is saved.
  const std::string next = Int_To_Str(static_cast<int32_t>(browser.Count() + 1));
  Write_Plain(21, 9, next);
  Write_Plain(67, 9, next);
  Run_Puzzle_Form();
  Fill_Record();
  // Checked on the filled record and before the question, so an add without a type writes nothing.
  if (PuzzleBuffer.PuzzleType.Empty()) return false;

  // Declining drops the entry but keeps the editor open, unlike an empty type.
  if (!Ask_To_Save("Do You want to Save this Puzzle ?")) {
    Clear_Status_Line();
    return true;
  }
  // Stamped after the answer, so the time is that of the save, not of the form's opening.
  PuzzleBuffer.PuzzleDate.Assign(Date_Stamp());
  PuzzleBuffer.PuzzleTime.Assign(Time_Stamp());
  // The record shown before stays on display.
  FileError e = Save_In_Box("Saving Puzzle NOW !", [&] { return browser.Append(); });
  if (e) Show_File_Error(e);
  return true;
}

// A delete's rebuild also writes an author of " Unknow Author" without
// its leading blank.
void Fix_Old_Author(PuzzleRecord& r) {
  // The whole name has to match: a second leading blank or different capitals leave it as it is.
  if (r.PuzzleBy.View() == " Unknow Author") r.PuzzleBy.Assign("Unknow Author");
}

void Delete_Command(PuzzleFile& file, RecordBrowser& browser) {
  Run_Delete_Dialog({.Question = "Do You Really want to Delete this Puzzle ?",
                     .Standing_By = "Please Stand By While Deleteing Puzzle Record!",
                     .Undo = kUndoPuzzles},
                    browser, [&](int64_t drop, const void* shown) {
                      // The dialog passes the record untyped, so the cast must name this file's
                      // record type. With shown, the rebuild changes nothing if record drop no
                      // longer holds those bytes.
                      return file.Rewrite_Via_Temp(Fix_Old_Author, drop,
                                                   static_cast<const PuzzleRecord*>(shown));
                    });
}

// PUZZLES.FIL could not be opened. A missing one is created empty for next
// time; one that exists is never touched (creating would cut it to nothing).
void Missing_File(const FileError& error) {
  // Only ENOENT counts as missing; an error such as EACCES can come from a file that is there, so
  // nothing is created then.
  const bool exists = error.Code != ENOENT;
  Show_Missing_File({.X1 = 10,
                     .X2 = 70,
                     .Message = "Error: No Puzzle file Found, Please UnAchive a New one.",
                     .File = kPuzzleFileNames.Data,
                     .Width = 59},
                    exists ? &error : nullptr, [&] {
                      if (!exists) {
                        PuzzleFile file(kPuzzleFileNames);
                        FileError e = file.Create();
                        if (!e) e = file.Close();
                        if (e) Show_File_Error(e);
                      }
                      Clear_Status_Line();
                    });
}

}  // namespace

void Puzzle_Editor() {
  Clear_Puzzle_Record();
  PuzzleFile file(kPuzzleFileNames);
  if (FileError e = file.Open()) {
    Missing_File(e);
    return;
  }
  RecordBrowser browser(file, &PuzzleBuffer);
  // The callbacks hold references to file and browser, locals of this function, so they must not
  // be used after it returns.
  Run_Record_Editor(file, browser,
                    [&] {
                      Tell_Partial_Record(file);
                      Draw_Editor_Window();
                    },
                    {.Noun = "Puzzle",
                     .Search_Fields = kPuzzleSearchFields,
                     .Find_Text = &FindText,
                     .Show = [&] { Show_Current(browser); },
                     .Add = [&] { return Add_Command(browser); },
                     .Edit = [&] { Edit_Command(browser); },
                     .Delete = [&] { Delete_Command(file, browser); }});
}
