#include "puzzles/editor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "common/browse.h"
#include "common/dialogs.h"
#include "common/file_error.h"
#include "common/shell.h"
#include "common/stamps.h"
#include "platform/pc.h"
#include "puzzles/puzzle_file.h"
#include "tui/forms.h"
#include "tui/screen.h"
#include "tui/strutil.h"
#include "tui/windows.h"

namespace {

// Record numbers are kept wide: a 16-bit counter would wrap on a large file
// and show or overwrite the wrong puzzle.
int64_t CurrentRecord = 0;
int64_t RecordCount = 0;
bool Loaded = false;  // the record on display was read; never write over one that was not
std::string TypeBuffer, TextBuffer, AuthorBuffer;  // capacities 20, 50, 39

constexpr int kTypeCapacity = 20;
constexpr int kTextCapacity = 50;
constexpr int kAuthorCapacity = 39;

void Title(std::string_view title) {
  Write_Window_Title(78, 7, title);
}

void Write_Value(int col, int row, uint8_t fore, std::string_view text) {
  Plain_Fore = fore;
  Write_Plain(col, row, text);
}

// A small box of style 2 in light cyan on black.
void Box(int x1, int y1, int x2, int y2) {
  Make_Window(x1, y1, x2, y2, 11, 0, 2);
}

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

// Reads the record on display into the shared buffer and the edit buffers.
// The file may have shrunk under us (a game node, another editor): what is
// on disk wins.
void Load_Current(PuzzleFile& file) {
  TypeBuffer.clear();
  TextBuffer.clear();
  AuthorBuffer.clear();
  Clear_Puzzle_Record();
  Loaded = false;
  int64_t on_disk = file.Record_Count();
  if (CurrentRecord >= on_disk) {
    RecordCount = on_disk;
    CurrentRecord = std::max<int64_t>(0, on_disk - 1);
  }
  if (RecordCount == 0) return;
  FileError e = file.Seek(CurrentRecord);
  if (!e) e = file.Read_Next(PuzzleBuffer);
  if (e) {
    Clear_Puzzle_Record();
    Show_File_Error(e);
    return;
  }
  Loaded = true;
  TypeBuffer = PuzzleBuffer.PuzzleType.Str();
  AuthorBuffer = PuzzleBuffer.PuzzleBy.Str();
  TextBuffer = PuzzleBuffer.PuzzleText.Str();
}

void Show_Current() {
  Title(" Puzzle Editor ");
  const std::string blanks(8, ' ');
  Write_Value(21, 10, 12, blanks);
  Write_Value(67, 10, 12, blanks);
  Write_Value(67, 9, 12, blanks);
  Write_Value(21, 9, 12, blanks);
  Write_Value(67, 9, 12, Int_To_Str(static_cast<int32_t>(RecordCount)));
  Write_Value(21, 9, 12,
              Int_To_Str(static_cast<int32_t>(RecordCount == 0 ? 0 : CurrentRecord + 1)));
  Write_Value(21, 10, 12, PuzzleBuffer.PuzzleDate.View());
  Write_Value(67, 10, 12, PuzzleBuffer.PuzzleTime.View());
  Write_Value(21, 11, 7, std::string(20, '.') + "   ");
  Write_Value(21, 12, 7, std::string(53, '.') + "  ");
  Write_Value(21, 13, 7, std::string(43, '.') + "  ");
  Write_Value(21, 11, 10, TypeBuffer);
  Write_Value(21, 12, 14, TextBuffer);
  Write_Value(21, 13, 13, AuthorBuffer.empty() ? std::string("UNKNOWN AUTHOR") : AuthorBuffer);
}

void Run_Puzzle_Form() {
  Begin_Editor_Form(3);
  Clear_Status_Line();
  Add_Field(1, 3, 2, 3, 2, 21, 11);
  Bind_Text_Field(1, &TypeBuffer, kTypeCapacity, std::string(20, '*'));
  Add_Message(1, 0, 25, " Please Enter Puzzle Type (up to 20 Charactors) ");
  Clear_Status_Line();
  Add_Field(2, 1, 3, 1, 3, 21, 12);
  Bind_Text_Field(2, &TextBuffer, kTextCapacity, std::string(55, '*'));
  Add_Message(2, 0, 25, " Please Enter Puzzle Text (Up to 50 Charactors) ");
  Clear_Status_Line();
  Add_Field(3, 2, 1, 2, 1, 21, 13);
  Bind_Text_Field(3, &AuthorBuffer, kAuthorCapacity, std::string(43, '*'));
  Add_Message(3, 0, 25, " Please Enter Name of Person Puzzle By (Up to 39 Charactors) ");
  Run_Form(1);
  Dispose_Fields();
  Release_Tables();
}

// The record buffer from the edit buffers, as every save stores it.
void Fill_Record() {
  PuzzleBuffer.PuzzleType.Assign(Capitalize_First(TypeBuffer));
  PuzzleBuffer.PuzzleText.Assign(Capitalize_First(TextBuffer));
  PuzzleBuffer.PuzzleBy.Assign(Capitalize_First(AuthorBuffer));
  if (PuzzleBuffer.PuzzleBy.Empty()) PuzzleBuffer.PuzzleBy.Assign("UNKNOWN AUTHOR");
}

void Write_At_Record(PuzzleFile& file, int64_t record) {
  FileError e = file.Seek(record);
  if (!e) e = file.Write(PuzzleBuffer);
  if (e) Show_File_Error(e);
}

void Goto_Command() {
  int32_t number = Run_Goto_Box(static_cast<int32_t>(std::min<int64_t>(RecordCount, INT32_MAX)));
  // 0 (an emptied field) names no record: stay where we were.
  if (number >= 1 && number <= RecordCount) CurrentRecord = number - 1;
}

void Edit_Command(PuzzleFile& file) {
  Title("  Edit Puzzle  ");
  Run_Puzzle_Form();
  Fill_Record();
  Write_At_Record(file, CurrentRecord);
  Clear_Status_Line();
}

// False when the editor is to end (the type was left empty).
bool Add_Command(PuzzleFile& file) {
  Clear_Status_Line();
  TypeBuffer.clear();
  TextBuffer.clear();
  AuthorBuffer.clear();
  Title("  Add Puzzle   ");
  Write_Plain(21, 9, Int_To_Str(static_cast<int32_t>(RecordCount + 1)));
  Write_Plain(67, 9, Int_To_Str(static_cast<int32_t>(RecordCount + 1)));
  Run_Puzzle_Form();
  Fill_Record();
  if (PuzzleBuffer.PuzzleType.Empty()) return false;

  Box(15, 13, 65, 19);
  Clear_Status_Line();
  Write_Center(14, 15, 0, "Do You want to Save this Puzzle ?");
  Write_Center(18, 15, 0, "Save It? (Y,n) ");
  bool save = Ask_Yes_No();
  Remove_Window();
  Box(30, 15, 50, 19);
  if (!save) {
    Write_Center(17, 3, 0, "Aborting");
    platform::Pause(2000);
    Remove_Window();
    Clear_Status_Line();
    return true;
  }
  PuzzleBuffer.PuzzleDate.Assign(Date_Stamp());
  PuzzleBuffer.PuzzleTime.Assign(Time_Stamp());
  Write_Center(17, 11, 0, "Saving Puzzle NOW !");
  platform::Present();
  // Appended after whatever the file holds now, game nodes' records included.
  int64_t end = file.Record_Count();
  FileError e = file.Seek(end);
  if (!e) e = file.Write(PuzzleBuffer);
  Remove_Window();
  if (e) {
    Show_File_Error(e);
    RecordCount = file.Record_Count();
  } else {
    ++RecordCount;
  }
  return true;
}

void Delete_Command(PuzzleFile& file) {
  Clear_Status_Line();
  Box(15, 13, 65, 19);
  Write_Center(14, 15, 0, "Do You Really want to Delete this Puzzle ?");
  Write_Center(16, 14, 0, " Choices Are [ Y/n ] : ");
  bool yes = Ask_Yes_No();
  Remove_Window();
  if (!yes) {
    Box(30, 15, 50, 19);
    Write_Center(17, 3, 0, "Aborting");
    platform::Pause(2000);
  } else {
    Box(10, 15, 70, 19);
    Write_Center(17, 0, 7, "Please Stand By While Deleteing Puzzle Record!");
    platform::Present();
    FileError e = file.Rewrite_Via_Temp(
        [](PuzzleRecord& r) {
          if (r.PuzzleBy.View() == " Unknow Author") r.PuzzleBy.Assign("Unknow Author");
        },
        CurrentRecord);
    if (e) {
      Show_File_Error(e);
    } else {
      --RecordCount;
      CurrentRecord = 0;
    }
  }
  Clear_Status_Line();
  Remove_Window();
}

// PUZZLES.FIL could not be opened. A missing one is created empty for next
// time; one that exists is never touched (creating would cut it to nothing).
void Missing_File(const FileError& error) {
  Box(10, 14, 70, 20);
  Write_Center(16, 0, 7, "Error: No Puzzle file Found, Please UnAchive a New one.");
  bool exists = error.Code != ENOENT;
  if (exists)
    Write_Center(17, 15, 0,
                 (std::string(kPuzzleFileNames.Data) + ": " + error.Reason_Text()).substr(0, 59));
  Write_Center(18, 14, 0, " Press any key to continue : ");
  Beep();
  Get_Key();
  if (!exists) {
    PuzzleFile file(kPuzzleFileNames);
    FileError e = file.Create();
    if (!e) e = file.Close();
    if (e) Show_File_Error(e);
  }
  Clear_Status_Line();
  Remove_Window();
}

}  // namespace

void Puzzle_Editor() {
  Clear_Puzzle_Record();
  CurrentRecord = 0;
  PuzzleFile file(kPuzzleFileNames);
  if (FileError e = file.Open()) {
    Missing_File(e);
    return;
  }
  Set_Caps_Lock(true);
  RecordCount = file.Record_Count();
  Tell_Partial_Record(file);
  Draw_Editor_Window();

  Run_Browse_Loop({&CurrentRecord, &RecordCount,
                   [&] {
                     Load_Current(file);
                     return Loaded;
                   },
                   Show_Current, [&] { return Add_Command(file); }, [&] { Edit_Command(file); },
                   [&] { Delete_Command(file); }, Goto_Command});

  Clear_Status_Line();
  // Only records already written are on disk: a failing close loses nothing more.
  (void)file.Close();
  Set_Caps_Lock(false);
  Remove_Window();
}
