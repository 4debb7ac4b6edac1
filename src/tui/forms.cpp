/*
 * Runs one form on a text screen: the caller sets up a table, its fields, messages and bound
 * variables, then Run_Form takes keys until the user finishes or escapes. Table or fields must
 * exist before the setup calls, which stop the program through Fatal when misused. Handle_Key
 * passes each key to an editing routine or to Move_To, which checks a field, stores it and only
 * then enters its neighbour. All of this works on one shared g_table, with g_prompt holding what
 * the current message covers and g_entry what Esc gives back.
 */
#include "tui/forms.h"

#include <algorithm>
#include <array>

#include "platform/pc.h"
#include "tui/entry.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/strutil.h"
#include "tui/windows.h"

namespace {

// What one table and one field take from the heap, for the shortage test.
constexpr std::size_t kTableBytes = sizeof(FormTable) - sizeof(FormTable::Fields);
constexpr std::size_t kFieldBytes = sizeof(InputField);

// In force for fields bound before Set_Field_Options is first called.
constexpr uint8_t kStartOptions = kAllowEmpty | kBlankZero;

FormTable g_table;
bool g_tables_created = false;
uint8_t g_options = kStartOptions;

// The prompt on the screen and the cells it covers (at most 81).
struct ShownPrompt {
  bool Shown = false;
  int Column = 0, Row = 0, Length = 0;
  // The saved span runs from Column to Column + Length, one cell more than the text, and
  // Add_Message cuts a message to 80 characters: 80 + 1 = 81.
  std::array<uint16_t, 81> Cells{};
};
ShownPrompt g_prompt;

// State of the form being run.
bool g_just_entered = false;
// Set by Move_To, Finish and Escape to stop the loop in Run_Form. g_end stays kFinished unless
// Escape changes it.
bool g_ended = false;
FormEnd g_end = FormEnd::kFinished;
// The current field's variable as it was when the field was entered, so Esc
// can give it back after a clear that stored at once.
struct EntryValue {
  std::string Text;
  int32_t Number = 0;
  std::string EditText;  // the field's text on entry
};
EntryValue g_entry;

// Halt does not return, so the message is handed over for printing on the restored screen before
// it is called; the copy on row 12 goes with the form's screen.
[[noreturn]] void Fatal(const std::string& message) {
  Write_At(1, 12, 0, 7, message);
  // Wait for a key without taking it.
  while (!platform::Key_Waiting()) platform::Wait();
  platform::Print_After_Restore(message + "\n");
  platform::Halt(10);
}

std::string Number_Text(long long n) {
  return Real_To_Str(static_cast<double>(n), 0);
}

// Only a test: nothing is reserved here, and the table itself is static.
void Need_Memory(std::size_t bytes) {
  std::size_t free = platform::Largest_Free_Block();
  if (free < bytes)
    Fatal("Error 2 : Insufficient Memory on Heap. Available " +
          Number_Text(static_cast<long long>(free)) + ". Required " +
          Number_Text(static_cast<long long>(bytes)));
}

void Need_Table() {
  if (!g_tables_created) Fatal("Error 14 : call Create_Tables or Create_Fields first");
}

void Need_Fields() {
  Need_Table();
  if (g_table.FieldCount == 0)
    Fatal("Error 3 : Field operation not allowed before before Create_Fields");
}

// For ids that come from the caller: a bad one ends the program. Ids start at 1 and index Fields
// directly, so 0 is free to mean "no field" in the neighbour links. Field() below does no check
// and is for ids already known to be good.
InputField& Checked_Field(int id) {
  Need_Fields();
  if (id < 1 || id > g_table.FieldCount)
    Fatal("Error 4 : Field ID: " + Number_Text(id) + " out of range");
  return g_table.Fields[static_cast<std::size_t>(id)];
}

int Field_Count() {
  return std::min<int>(g_table.FieldCount, kMaxInputFields);
}

bool Valid_Field(int id) {
  return id >= 1 && id <= Field_Count();
}

InputField& Field(int id) {
  return g_table.Fields[static_cast<std::size_t>(id)];
}

// Options are fixed the first time a field is bound. Binding it again, or calling
// Set_Field_Options later, leaves them alone until Create_Fields resets the field.
void Copy_Options(InputField& f) {
  if (f.Defined) return;
  f.AllowEmpty = g_options & kAllowEmpty;
  f.BlankZero = g_options & kBlankZero;
  f.RightJustify = g_options & kRightJustify;
  f.EraseFirst = g_options & kEraseFirst;
  f.AutoAdvance = g_options & kAutoAdvance;
  f.Defined = true;
}

void Show_Field(int id, bool active) {
  const InputField& f = Field(id);
  uint8_t fore = active ? g_table.ActiveFore : g_table.IdleFore;
  uint8_t back = active ? g_table.ActiveBack : g_table.IdleBack;
  Write_At(f.Column, f.Row, fore, back, Display_Text(f, g_table.PadChar));
}

void Show_Prompt(int id) {
  InputField& f = Field(id);
  if (f.MessageColumn > 80) return;
  int length = static_cast<int>(f.Message.size());
  // Column 0 asks for centring, and the result is kept in the field for later visits. A
  // 20-character message goes to (80 - 20) / 2 = 30; an 80-character one would give 0, so it is
  // raised to column 1.
  if (f.MessageColumn == 0) f.MessageColumn = static_cast<uint8_t>(std::max(1, (80 - length) / 2));
  g_prompt.Column = f.MessageColumn;
  g_prompt.Row = f.MessageRow;
  g_prompt.Length = length;
  // The cells must be saved before the message is written, or Hide_Prompt would put the message
  // itself back.
  Save_Area(g_prompt.Column, g_prompt.Row, g_prompt.Column + length, g_prompt.Row,
            g_prompt.Cells.data());
  g_prompt.Shown = true;
  Write_At(f.MessageColumn, f.MessageRow, g_table.MessageFore, g_table.MessageBack, f.Message);
}

void Hide_Prompt() {
  if (!g_prompt.Shown) return;
  Restore_Area(g_prompt.Column, g_prompt.Row, g_prompt.Column + g_prompt.Length, g_prompt.Row,
               g_prompt.Cells.data());
  g_prompt.Shown = false;
}

void Place_Field_Cursor(int id) {
  Place_Cursor(Field(id).CursorColumn, Field(id).Row);
}

// Must run before the field takes its first key, since Alt-D and EraseFirst can change the
// variable while the field is still being edited. An unbound target is remembered as empty text or
// 0.
void Remember_Entry_Value(int id) {
  const InputField& f = Field(id);
  g_entry.Text = f.Kind == FieldKind::kText && f.Target.Text ? *f.Target.Text : std::string();
  g_entry.Number = f.Kind == FieldKind::kNumber && f.Target.Number ? *f.Target.Number : 0;
  g_entry.EditText = f.EditText;
}

void Give_Back_Entry_Value(int id) {
  const InputField& f = Field(id);
  if (f.Kind == FieldKind::kText && f.Target.Text) *f.Target.Text = g_entry.Text;
  if (f.Kind == FieldKind::kNumber && f.Target.Number) *f.Target.Number = g_entry.Number;
}

// Checks the current field; Esc at its prompt puts back the value the field
// had when it was entered, in the variable and on the screen, and the field
// stays current.
bool Check_Field(int id) {
  InputField& f = Field(id);
  switch (Validate_Field(g_table, f)) {
    case FieldCheck::kPassed:
      return true;
    case FieldCheck::kEscaped:
      // The variable goes back first because Load_Field then refills the field's text from it.
      // Handle_Key redraws the field afterwards.
      Give_Back_Entry_Value(id);
      Load_Field(f);
      Cursor_To_End(f);
      return false;
    case FieldCheck::kFailed:
      break;
  }
  return false;
}

void Enter_Field(int id) {
  Show_Field(id, true);
  Show_Prompt(id);
  Place_Field_Cursor(id);
  Remember_Entry_Value(id);
}

// Every field is reloaded from its variable, so typed text that was not yet stored is dropped.
// Displayed then lets the next Run_Form skip this step.
void Show_All_Fields() {
  for (int id = 1; id <= Field_Count(); ++id) {
    Load_Field(Field(id));
    Cursor_To_End(Field(id));
    Show_Field(id, false);
  }
  g_table.Displayed = true;
}

void Select_Cursor_Shape() {
  if (g_table.InsertMode)
    Normal_Cursor();
  else
    Block_Cursor();
}

// Leaves the current field for target, one of its neighbour links. If the check fails nothing is
// stored or moved and the field stays current.
void Move_To(int target) {
  int c = g_table.CurrentField;
  if (!Check_Field(c)) return;
  Store_Field(Field(c));
  // The prompt goes first, in case it covered part of the field.
  Hide_Prompt();
  Show_Field(c, false);
  // A link of 0 ends the form as finished, with the last field already stored.
  if (target == 0) {
    g_ended = true;
    return;
  }
  g_table.CurrentField = static_cast<uint8_t>(target);
  if (Valid_Field(target)) Enter_Field(target);
}

// Ends the form from any field, under the same check and store as a move. The prompt and the
// active colours stay on the screen.
void Finish() {
  if (!Check_Field(g_table.CurrentField)) return;
  Store_Field(Field(g_table.CurrentField));
  g_ended = true;
}

void Erase_All() {
  Warning_Tone(g_table);
  uint8_t key = Show_Message_Key(1, g_table.PromptRow, g_table.MessageFore, g_table.MessageBack,
                                 Center_Text("Erase all entries!  Are you sure? (Y/N)", 80, ' '));
  if (key != 'Y' && key != 'y') return;
  // Clear_Field stores the empty value at once, so the reload in Show_All_Fields finds the cleared
  // variables and not the old ones.
  for (int id = 1; id <= Field_Count(); ++id) Clear_Field(Field(id));
  Show_All_Fields();
  g_table.CurrentField = 1;
  // The erase was confirmed: Esc from here keeps field 1 empty like the rest.
  Remember_Entry_Value(1);
}

// What each editing key does in a field (before: the field the key came to).
struct KeyBinding {
  uint8_t Key;
  void (*Act)(InputField& f, int before);
};

// Leaves without checking or storing. Only the current field's variable is given back; fields left
// earlier in the run keep what Move_To stored.
void Escape(InputField& f, int before) {
  if (!g_table.EscAllowed) {
    Warning_Tone(g_table);
    return;
  }
  Give_Back_Entry_Value(before);
  // Compares texts, not keystrokes: a character typed and then deleted again still counts as a
  // plain kEscaped.
  g_end = f.EditText == g_entry.EditText ? FormEnd::kEscaped : FormEnd::kEscapedAfterEdit;
  g_ended = true;
}

// The move keys differ only in which link they follow, so the layout given to Add_Field decides
// where each one leads.
constexpr KeyBinding kBindings[] = {
    {key::kEnter, [](InputField& f, int) { Move_To(f.Right); }},
    {key::kTab, [](InputField& f, int) { Move_To(f.Right); }},
    {key::kCtrlRight, [](InputField& f, int) { Move_To(f.Right); }},
    {key::kMouseRight, [](InputField& f, int) { Move_To(f.Right); }},
    {key::kMouseLeftButton, [](InputField& f, int) { Move_To(f.Right); }},
    {key::kShiftTab, [](InputField& f, int) { Move_To(f.Left); }},
    {key::kCtrlLeft, [](InputField& f, int) { Move_To(f.Left); }},
    {key::kMouseLeft, [](InputField& f, int) { Move_To(f.Left); }},
    {key::kUp, [](InputField& f, int) { Move_To(f.Up); }},
    {key::kMouseUp, [](InputField& f, int) { Move_To(f.Up); }},
    {key::kDown, [](InputField& f, int) { Move_To(f.Down); }},
    {key::kMouseDown, [](InputField& f, int) { Move_To(f.Down); }},
    {key::kEsc, Escape},
    {key::kMouseRightButton, Escape},
    {key::kBackspace, [](InputField& f, int) { Backspace_Char(f); }},
    {key::kDel, [](InputField& f, int) { Delete_Char(f); }},
    {key::kLeft, [](InputField& f, int) { Cursor_Left(f); }},
    {key::kRight, [](InputField& f, int) { Cursor_Right(f); }},
    {key::kHome, [](InputField& f, int) { Cursor_Home(f); }},
    {key::kEnd, [](InputField& f, int) { Cursor_To_End(f); }},
    {key::kAltD, [](InputField& f, int) { Clear_Field(f); }},
    {key::kAltE, [](InputField&, int) { Erase_All(); }},
    {key::kIns,
     [](InputField&, int) {
       // The mode lives in the table, so it carries over to the next Run_Form until the table is
       // reset.
       g_table.InsertMode = !g_table.InsertMode;
       Select_Cursor_Shape();
     }},
};

// Handles one key. The order of the tests matters: text comes first so that its code is not taken
// for a command, then FinishKey, which wins over a binding of the same key, then the bindings, and
// last the plain printable keys.
void Handle_Key() {
  int before = g_table.CurrentField;
  InputField& f = Field(before);
  KeyOrText in = Get_Key_Or_Text();
  const uint8_t key = in.Code;
  const KeyBinding* bound = nullptr;
  for (const KeyBinding& b : kBindings)
    if (b.Key == key) bound = &b;
  if (in.Text) {
    // Typed or pasted text is only ever a character, never a command.
    Type_Character(g_table, f, key, g_just_entered);
  } else if (key == g_table.FinishKey) {
    Finish();
  } else if (bound) {
    bound->Act(f, before);
  } else if (key >= 32 && key <= 126) {
    Type_Character(g_table, f, key, g_just_entered);
  } else {
    Warning_Tone(g_table);
  }
  // An ended form must not be redrawn: Move_To may just have put the field back in idle colours.
  if (g_ended) return;
  int now = g_table.CurrentField;
  Show_Field(now, true);
  Place_Field_Cursor(now);
  // True only after a key that changed the field. Tab from field 2 to 3 sets it, so with
  // EraseFirst a character typed next empties field 3; pressing Left first clears it, and the same
  // character then leaves the old text in.
  g_just_entered = now != before;
}

}  // namespace

void Forms_Start_Up() {
  g_table = FormTable{};
  g_tables_created = false;
  g_options = kStartOptions;
  g_prompt = ShownPrompt{};
  g_just_entered = false;
  g_ended = false;
  g_entry = EntryValue{};
}

// A count in range discards the form already there, with its fields, colours and saved prompt.
void Create_Tables(int n) {
  if (n >= 1 && n <= kMaxFormTables) {
    for (int i = 0; i < n; ++i) Need_Memory(kTableBytes);
    // Only the first table is ever in use.
    g_table = FormTable{};
    g_prompt = ShownPrompt{};
  }
  g_tables_created = true;
}

// Makes the table itself if there is none. In an existing table only the fields are reset, all of
// them and not just the first n, while colours and the chosen options stay.
void Create_Fields(int n) {
  if (!g_tables_created) Create_Tables(1);
  if (n < 1 || n > kMaxInputFields)
    Fatal("Error 1: Invalid value of " + Number_Text(n) +
          " in Create_Fields with a MaxInputFields of " + Number_Text(kMaxInputFields));
  for (int i = 0; i < n; ++i) Need_Memory(kFieldBytes);
  for (auto& f : g_table.Fields) f = InputField{};
  g_table.FieldCount = static_cast<uint8_t>(n);
  g_table.FieldsCreated = true;
  g_table.Displayed = false;
}

void Set_Field_Options(uint8_t mask) {
  Need_Table();
  // Keeps the five option bits that Copy_Options reads.
  g_options = mask & 31;
}

void Set_Form_Colours(uint8_t active_fore, uint8_t active_back, uint8_t idle_fore,
                      uint8_t idle_back, uint8_t message_fore, uint8_t message_back) {
  Need_Table();
  g_table.ActiveFore = active_fore;
  g_table.ActiveBack = active_back;
  g_table.IdleFore = idle_fore;
  g_table.IdleBack = idle_back;
  g_table.MessageFore = message_fore;
  g_table.MessageBack = message_back;
}

void Add_Field(int id, int up, int down, int left, int right, int column, int row) {
  InputField& f = Checked_Field(id);
  if (column < 1 || column > 80 || row < 1 || row > Screen_Lines)
    Fatal("Error 6 : Invalid X or Y value defined in Add_Field ID: " + Number_Text(id));
  // A link outside 0 .. FieldCount is ignored and the slot keeps its value: with 5 fields, 6
  // changes nothing. Create_Fields must therefore have set the final count first.
  auto neighbour = [](uint8_t& slot, int value) {
    if (value >= 0 && value <= g_table.FieldCount) slot = static_cast<uint8_t>(value);
  };
  neighbour(f.Up, up);
  neighbour(f.Down, down);
  neighbour(f.Left, left);
  neighbour(f.Right, right);
  f.Column = static_cast<uint8_t>(column);
  f.Row = static_cast<uint8_t>(row);
}

// Column 0 is allowed here and means centred; Show_Prompt works out the real column when the field
// is first entered.
void Add_Message(int id, int column, int row, std::string_view text) {
  InputField& f = Checked_Field(id);
  if (column < 0 || column > 80 || row < 1 || row > 25)
    Fatal("Error 9 : Invalid X or Y coordinate defined in Add_Message ID: " + Number_Text(id));
  f.Message = std::string(text.substr(0, 80));
  f.MessageColumn = static_cast<uint8_t>(column);
  f.MessageRow = static_cast<uint8_t>(row);
}

// The field keeps the pointer, so the variable must outlive the form. It is read here already, and
// capacity is held to one byte: 300 becomes 255.
void Bind_Text_Field(int id, std::string* variable, int capacity, std::string_view picture) {
  InputField& f = Checked_Field(id);
  f.Kind = FieldKind::kText;
  f.Target = FieldTarget{variable, static_cast<uint8_t>(std::clamp(capacity, 0, 255)), nullptr};
  f.Picture = std::string(picture.substr(0, 80));
  // Counts only the positions that take input: "##/##/##" gives 6, not 8.
  f.MaxInput = static_cast<uint8_t>(Count_Input_Positions(f.Picture));
  Copy_Options(f);
  Load_Field(f);
  Cursor_To_End(f);
  g_table.Displayed = false;  // this field has not been shown since it was bound
}

void Bind_Number_Field(int id, int32_t* variable, std::string_view picture, int32_t min,
                       int32_t max) {
  InputField& f = Checked_Field(id);
  f.Kind = FieldKind::kNumber;
  Copy_Options(f);
  f.Target = FieldTarget{nullptr, 0, variable};
  // Eleven positions are as many as the longest value in range, -2147483647, has characters.
  f.Picture = picture.empty() ? std::string(11, '#') : std::string(picture.substr(0, 80));
  // A max of 0 or below min means no upper limit, and min and max both 0 mean no limits at all. So
  // (0, 0) gives -2147483647 .. 2147483647, (5, 0) gives 5 .. 2147483647 and (1, 99) stays as it
  // is.
  f.MaxValue = (max == 0 || max < min) ? 2147483647 : max;
  f.MinValue = ((min == 0 && max == 0) || min > f.MaxValue) ? -2147483647 : min;
  f.MaxInput = static_cast<uint8_t>(Count_Input_Positions(f.Picture));
  Load_Field(f);
  Cursor_To_End(f);
  g_table.Displayed = false;
}

// Runs the form from field start, or from field 1 when start is no valid id. Fields already
// displayed are not reloaded, so they keep the text they had and not a value put in a variable
// since.
FormEnd Run_Form(int start) {
  // A form without fields has nothing to run on.
  Need_Fields();
  if (!g_table.Displayed) Show_All_Fields();
  g_table.CurrentField = static_cast<uint8_t>(Valid_Field(start) ? start : 1);
  // A prompt left from an earlier run is the caller's to clear.
  g_prompt.Shown = false;
  g_ended = false;
  g_end = FormEnd::kFinished;
  Enter_Field(g_table.CurrentField);
  // Lets the very first character typed empty the starting field when it has EraseFirst.
  g_just_entered = true;
  Select_Cursor_Shape();
  while (!g_ended) Handle_Key();
  return g_end;
}

// Drops the fields and the table's colours, but tables still count as created, so Create_Fields
// can follow directly.
void Dispose_Fields() {
  Need_Table();
  if (g_table.FieldCount == 0) Fatal("Error 10 : Cannot Dispose_fields, no fields exist");
  g_table = FormTable{};
  g_prompt = ShownPrompt{};
}

void Release_Tables() {
  Need_Table();
  g_table = FormTable{};
  g_prompt = ShownPrompt{};
  g_tables_created = false;
}

// Null before Create_Tables and after Release_Tables. The table is static, so a pointer kept by
// the caller stays at the same address while its contents are reset by the next create, dispose or
// release.
FormTable* Current_Form_Table() {
  return g_tables_created ? &g_table : nullptr;
}
