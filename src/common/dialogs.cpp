#include "common/dialogs.h"

#include <algorithm>
#include <string>

#include "common/shell.h"
#include "platform/ascii.h"
#include "tui/forms.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

uint8_t Upper_Key(uint8_t key) {
  return platform::Upper_Ascii(key);
}

bool Ask_Yes_No() {
  for (;;) {
    uint8_t k = Upper_Key(Get_Key());
    if (k == key::kEnter || k == 'Y') return true;
    if (k == 'N') return false;
  }
}

void Begin_Editor_Form(int fields) {
  Create_Tables(1);
  Create_Fields(fields);
  Set_Field_Options(9);
  const EditorColoursRecord& c = EditorColours;
  Set_Form_Colours(c.ActiveFieldFg, c.ActiveFieldBg, c.IdleFieldFg, c.IdleFieldBg, c.MessageFg,
                   c.MessageBg);
}

int32_t Run_Goto_Box(int32_t record_count) {
  Set_Colours();
  Make_Window(15, 18, 65, 22, 11, 0, 2);
  int32_t goto_number = 1;
  Write_Window_Title(65, 18, "  Get Number Box  ");
  // The labels take the colours the browse loop left for Write_Plain.
  Write_Plain(25, 20, "Which Number : ");
  Write_Plain(30, 22, "[ Press F10 to Continue ]");
  Begin_Editor_Form(1);
  Add_Field(1, 1, 1, 1, 1, 42, 20);
  // As many digits as the count has, six at least (the box's own field):
  // every record of a big file can be named.
  const std::size_t digits = std::max<std::size_t>(6, std::to_string(record_count).size());
  Bind_Number_Field(1, &goto_number, std::string(digits, '#'), 1, record_count);
  Add_Message(1, 0, 25, " Please Enter Number to Jump To ");
  FormEnd end = Run_Form(1);
  Dispose_Fields();
  Release_Tables();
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
  std::string typed = text;
  Begin_Editor_Form(1);
  // Enter (a move right) ends the form: there is no other field to go to.
  Add_Field(1, 1, 1, 1, 0, 19, 20);
  Bind_Text_Field(1, &typed, 50, std::string(50, '*'));
  Add_Message(1, 0, 25, " Please Enter Text to Find ");
  FormEnd end = Run_Form(1);
  Dispose_Fields();
  Release_Tables();
  Clear_Status_Line();
  Remove_Window();
  if (end != FormEnd::kFinished) return false;
  text = typed;
  return true;
}
