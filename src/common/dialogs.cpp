/*
 * Runs the small windows the record editors share: a box is drawn, an answer or a piece of work is
 * waited for, and the box is removed again. The input boxes go through Run_Editor_Form, which owns
 * the form's tables and fields, while its caller owns the variables bound to them. The yes/no
 * dialogs go through Ask_In_Box. Windows nest, so each Remove_Window has to meet the box its own
 * function put up.
 */
#include "common/dialogs.h"

#include <algorithm>
#include <string>

#include "common/browse.h"
#include "common/file_error_window.h"
#include "common/files.h"
#include "common/shell.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "tui/forms.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

uint8_t Upper_Key(uint8_t key) {
  return platform::Upper_Ascii(key);
}

bool Ask_Yes_No() {
  for (;;) {
    // Other keys are swallowed, Esc among them, so N is the one way to say no.
    uint8_t k = Upper_Key(Get_Key());
    if (k == key::kEnter || k == 'Y') return true;
    if (k == 'N') return false;
  }
}

FormEnd Run_Editor_Form(int fields, const std::function<void()>& add_fields) {
  Create_Tables(1);
  Create_Fields(fields);
  // Released on every way out, an exception from add_fields included.
  struct Release {
    ~Release() {
      Dispose_Fields();
      Release_Tables();
    }
  } release;
  Set_Field_Options(9);
  const EditorColoursRecord& c = EditorColours;
  Set_Form_Colours(c.ActiveFieldFg, c.ActiveFieldBg, c.IdleFieldFg, c.IdleFieldBg, c.MessageFg,
                   c.MessageBg);
  // Bindings made here point at the caller's variables, which have to live until Run_Form returns;
  // the Goto and Find boxes keep theirs in their own frame.
  add_fields();
  return Run_Form(1);
}

void Place_Editor_Field(int id, const FieldPlace& place, std::string_view prompt) {
  Clear_Status_Line();
  Add_Field(id, place.Up, place.Down, place.Left, place.Right, place.Column, place.Row);
  Add_Message(id, 0, 25, prompt);
}

int32_t Run_Goto_Box(int32_t record_count) {
  Set_Colours();
  Make_Window(15, 18, 65, 22, 11, 0, 2);
  // Doubles as the answer when Esc is pressed before any edit, since only kEscapedAfterEdit is
  // turned into 0.
  int32_t goto_number = 1;
  Write_Window_Title(65, 18, "  Get Number Box  ");
  // The labels take the colours the browse loop left for Write_Plain.
  Write_Plain(25, 20, "Which Number : ");
  Write_Plain(30, 22, "[ Press F10 to Continue ]");
  FormEnd end = Run_Editor_Form(1, [&] {
    Add_Field(1, 1, 1, 1, 1, 42, 20);
    // As many digits as the count has, six at least (the box's own field):
    // every record of a big file can be named.
    const std::size_t digits = std::max<std::size_t>(6, std::to_string(record_count).size());
    // A count of 250 gets six places, one of 12345678 gets eight.
    Bind_Number_Field(1, &goto_number, std::string(digits, '#'), 1, record_count);
    Add_Message(1, 0, 25, " Please Enter Number to Jump To ");
  });
  Clear_Status_Line();
  Remove_Window();
  // Digits typed and then Esc: the operator changed their mind.
  return end == FormEnd::kEscapedAfterEdit ? 0 : goto_number;
}

bool Run_Find_Box(std::string& text) {
  Set_Colours();
  Make_Window(10, 18, 70, 22, 11, 0, 2);
  Write_Window_Title(70, 18, "  Find Text Box  ");
  Write_Plain(12, 20, "Find : ");
  Write_Plain(25, 22, "[ Press F10 or Enter to Find ]");
  // The form edits a copy, so Esc cannot leave half-typed text in the caller's string.
  std::string typed = text;
  FormEnd end = Run_Editor_Form(1, [&] {
    // Enter (a move right) ends the form: there is no other field to go to.
    Add_Field(1, 1, 1, 1, 0, 19, 20);
    Bind_Text_Field(1, &typed, 50, std::string(50, '*'));
    Add_Message(1, 0, 25, " Please Enter Text to Find ");
  });
  Clear_Status_Line();
  Remove_Window();
  if (end != FormEnd::kFinished) return false;
  text = typed;
  return true;
}

namespace {

// A question box over its prompt line; true for yes.
bool Ask_In_Box(std::string_view question, int prompt_row, uint8_t prompt_fore,
                std::string_view prompt) {
  Editor_Box(15, 13, 65, 19);
  Write_Center(14, 15, 0, question);
  Write_Center(prompt_row, prompt_fore, 0, prompt);
  bool yes = Ask_Yes_No();
  Remove_Window();
  return yes;
}

void Show_Aborting() {
  Editor_Box(30, 15, 50, 19);
  Write_Center(17, 3, 0, "Aborting");
  platform::Pause(2000);
  Remove_Window();
}

}  // namespace

bool Ask_To_Save(std::string_view question) {
  Clear_Status_Line();
  bool save = Ask_In_Box(question, 18, 15, "Save It? (Y,n) ");
  if (!save) Show_Aborting();
  return save;
}

FileError Save_In_Box(std::string_view text, const std::function<FileError()>& save) {
  Editor_Box(30, 15, 50, 19);
  Write_Center(17, 11, 0, text);
  // Called before save() so that the box is up during the wait, as no key is read in between.
  platform::Present();
  FileError e = save();
  Remove_Window();
  return e;
}

void Run_Delete_Dialog(const DeleteTexts& texts, RecordBrowser& browser,
                       const RecordBrowser::Rebuild& rebuild) {
  Clear_Status_Line();
  if (!Ask_In_Box(texts.Question, 16, 14, " Choices Are [ Y/n ] : ")) {
    Show_Aborting();
    Clear_Status_Line();
    return;
  }
  Editor_Box(10, 15, 70, 19);
  Write_Center(17, 0, 7, texts.Standing_By);
  Write_Center(18, 7, 0, texts.Undo);
  platform::Present();
  // The error window removes itself before Show_File_Error returns, so the Remove_Window below
  // takes down the stand-by box.
  if (FileError e = browser.Delete_Shown(rebuild)) Show_File_Error(e);
  Clear_Status_Line();
  Remove_Window();
}

void Show_Missing_File(const MissingFileBox& box, const FileError* reason,
                       const std::function<void()>& after_key) {
  Editor_Box(box.X1, 14, box.X2, 20);
  Write_Center(16, 0, 7, box.Message);
  // The reason wins over the folder, giving a line such as "PUZZLES.FIL: Permission denied". With
  // neither a reason nor a named folder, row 17 stays blank.
  if (reason)
    Write_Center(17, 15, 0,
                 (std::string(box.File) + ": " + reason->Reason_Text()).substr(0, box.Width));
  else if (Data_Folder_Named())
    Write_Center(17, 15, 0, No_File_Here(box.File, box.Width));
  Write_Center(18, 14, 0, " Press any key to continue : ");
  Beep();
  Get_Key();
  // A window opened in here has to be closed in here too, or the Remove_Window below would meet
  // that one instead of this box.
  if (after_key) after_key();
  Remove_Window();
}

void Run_Record_Editor(RecordFileBase& file, RecordBrowser& browser,
                       const std::function<void()>& open, const BrowseCommands& commands) {
  Set_Caps_Lock(true);
  // `open` has to leave one window up, as the Remove_Window after the loop takes it down.
  open();
  Run_Browse_Loop(browser, commands);
  // Only records already written are on disk: a failing close loses nothing more.
  (void)file.Close();
  Set_Caps_Lock(false);
  Remove_Window();
  Clear_Status_Line();
}
