#include "players/editor.h"

#include <cstdint>
#include <string>

#include "common/browse.h"
#include "common/dialogs.h"
#include "common/file_error.h"
#include "common/file_error_window.h"
#include "common/files.h"
#include "common/shell.h"
#include "common/stamps.h"
#include "players/player_file.h"
#include "tui/forms.h"
#include "tui/screen.h"
#include "tui/strutil.h"

namespace {

std::string NameBuffer;  // capacity 39; only 35 reach the record
std::string FindText;    // the last text searched for, kept for the next Find

constexpr int kNameCapacity = 39;
constexpr int32_t kMaxScore = 999999999;

const std::string kNamePlaceholder = std::string(39, '.') + "   ";
const std::string kScorePlaceholder = std::string(9, '.') + "  ";

void Draw_Editor_Window() {
  Draw_Record_Window(" User Editor ",
                     {{4, 9, "User Number #: "},
                      {4, 11, "User's Name  : "},
                      {4, 12, "User's Hi Score : "},
                      {4, 10, "Last Date On : "},
                      {48, 10, "Last Time On : "},
                      {48, 9, "Total User Number #: "}},
                     "<Esc> to Exit  <D>elete User  <N>ext User  <P>revious User. ",
                     "<E>dit Current User <A>dd a User <G>oto Number <F10> to SAVE User.");
}

// Leaves Plain_Fore yellow: the Goto box and the forms' placeholders use it.
// The name buffer from the record just read, and the record on screen.
void Show_Current(const RecordBrowser& browser) {
  NameBuffer = UserBuffer.UserName.Str();
  const int64_t count = browser.Count();
  Write_Editor_Title(" User Editor ");
  Write_Value(20, 9, 7, std::string(9, ' '));
  Write_Value(69, 9, 7, std::string(9, ' '));
  Write_Value(20, 10, 7, std::string(12, ' '));
  Write_Value(64, 10, 7, std::string(12, ' '));
  Write_Value(20, 11, 7, kNamePlaceholder);
  Write_Value(22, 12, 7, kScorePlaceholder);
  Write_Value(20, 10, 12, UserBuffer.LastDateOn.View());
  Write_Value(64, 10, 12, UserBuffer.LastTimeOn.View());
  Write_Value(69, 9, 13, Int_To_Str(static_cast<int32_t>(count)));
  Write_Value(20, 9, 13, Int_To_Str(static_cast<int32_t>(count == 0 ? 0 : browser.Current() + 1)));
  Write_Value(20, 11, 14, NameBuffer);
  // No player, no score: the placeholder stays empty.
  Write_Value(22, 12, 14, browser.Loaded() ? Int_To_Str(UserBuffer.HiScore) : std::string());
}

void Write_Placeholders() {
  Write_Plain(20, 11, kNamePlaceholder);
  Write_Plain(22, 12, kScorePlaceholder);
}

// The name goes to NameBuffer; the score straight into the shared buffer.
void Run_User_Form() {
  Run_Editor_Form(2, [] {
    Place_Editor_Field(1, {2, 2, 2, 2, 20, 11}, " Please Enter User's Name ");
    Bind_Text_Field(1, &NameBuffer, kNameCapacity, std::string(39, '*'));
    Place_Editor_Field(2, {1, 1, 1, 1, 22, 12}, " Please Enter User's Score ");
    Bind_Number_Field(2, &UserBuffer.HiScore, "#########", 0, kMaxScore);
  });
}

void Edit_Command(RecordBrowser& browser) {
  Clear_Status_Line();
  Write_Editor_Title("  Edit a User  ");
  Write_Placeholders();
  Run_User_Form();
  // Dates and the game's bytes keep what was read.
  UserBuffer.UserName.Assign(Capitalize_First(NameBuffer));
  if (FileError e = browser.Write_Back()) Show_File_Error(e);
  Clear_Status_Line();
}

// False when the editor is to end (the new player was not saved).
bool Add_Command(RecordBrowser& browser) {
  Clear_Status_Line();
  NameBuffer.clear();
  // A new player starts from nothing: no game data taken over from the
  // player that was on display.
  Clear_User_Record();
  // The number the new player will have, and the new total.
  const std::string next = Int_To_Str(static_cast<int32_t>(browser.Count() + 1));
  Write_Plain(20, 9, next);
  Write_Plain(69, 9, next);
  Write_Editor_Title("  Add a User   ");
  Write_Placeholders();
  Run_User_Form();

  if (!Ask_To_Save("Do You want to Save this User ?")) {
    Clear_Status_Line();
    return false;
  }
  UserBuffer.UserName.Assign(Capitalize_First(NameBuffer));
  UserBuffer.LastDateOn.Assign(Date_Stamp());
  UserBuffer.LastTimeOn.Assign(Time_Stamp());
  // The new player is shown; on a failure, the one shown before.
  int64_t at = 0;
  FileError e = Save_In_Box("Saving User NOW !", [&] { return browser.Append(&at); });
  if (e)
    Show_File_Error(e);
  else
    browser.Go_To(at);
  Clear_Status_Line();
  return true;
}

void Delete_Command(UserFile& file, RecordBrowser& browser) {
  Run_Delete_Dialog({.Question = "Do You Really want to Delete this USER ?",
                     .Standing_By = "Please Stand By While Deleteing USER Record!",
                     .Undo = kUndoPlayers},
                    browser, [&](int64_t drop, const void* shown) {
                      return Delete_User(file, drop, static_cast<const UserRecord*>(shown));
                    });
}

// ZILVAR.USR is the game's to make: nothing is created here. One that exists
// but cannot be opened gets the OS's reason on the box.
void Missing_File(const FileError& error) {
  Show_Missing_File({.X1 = 5,
                     .X2 = 75,
                     .Message = "Error: No User File Found, You MUST run the Zilvar Game First.",
                     .File = kUserFileNames.Data,
                     .Width = 66},
                    error ? &error : nullptr);
}

}  // namespace

void User_Editor() {
  // The puzzle buffer is not ours to clear: players/ never touches puzzles.
  Clear_User_Record();
  if (!File_Exists(kUserFileNames.Data)) {
    Missing_File(FileError{});
    return;
  }
  UserFile file(kUserFileNames);
  if (FileError e = file.Open()) {
    Missing_File(e);
    return;
  }
  // The operator edits the name and the score; the dates and the game's
  // bytes (58-199) on disk stay the game's. The dates are on screen too: a
  // change of them asks before a save, one of the game's bytes alone does not.
  RecordBrowser browser(file, &UserBuffer,
                        RecordFileBase::ByteRange{0, offsetof(UserRecord, LastDateOn)},
                        RecordFileBase::ByteRange{0, offsetof(UserRecord, GameData)});
  Run_Record_Editor(file, browser,
                    [&] {
                      Tell_Partial_Record(file);
                      Draw_Editor_Window();
                    },
                    {.Noun = "User",
                     .Search_Fields = kUserSearchFields,
                     .Find_Text = &FindText,
                     .Show = [&] { Show_Current(browser); },
                     .Add = [&] { return Add_Command(browser); },
                     .Edit = [&] { Edit_Command(browser); },
                     .Delete = [&] { Delete_Command(file, browser); }});
}
