/*
 * Holds the editing of a single form field: its text, the picture the text is laid into, and the
 * cursor. Load_Field copies the bound variable into EditText, typing and cursor keys work on that
 * copy, and Store_Field writes it back. Clear_Field, which Type_Character may call, is the
 * exception and stores at once. Store_Field checks nothing, so Validate_Field has to run before it
 * when the value matters.
 */
#include "tui/entry.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/pc.h"
#include "tui/strutil.h"
#include "tui/windows.h"

namespace {

// Picture position (from 1) of the n-th input position; 0 when there is none.
int Position_Of(const InputField& f, int n) {
  // In the picture "(##)" the second input position is character 3: k reaches 2 at index 2. For n
  // = 0 nothing matches, as k is at least 1 when compared.
  int k = 0;
  for (std::size_t i = 0; i < f.Picture.size(); ++i)
    if (Is_Input_Position(f.Picture[i]) && ++k == n) return static_cast<int>(i) + 1;
  return 0;
}

// The cursor column always follows CursorIndex, so that the character under
// the cursor is the one typing and deleting act on, whatever literals the
// picture holds. A picture without input positions keeps the cursor on its
// first cell.
void Place_Column(InputField& f) {
  // With Column 10, picture "(##)" and CursorIndex 2, pos is 3 and the cursor stands in column 12.
  int pos = Position_Of(f, f.CursorIndex);
  if (pos == 0) pos = 1;
  f.CursorColumn = static_cast<uint8_t>(f.Column - 1 + pos);
}

int Length(const InputField& f) {
  return static_cast<int>(f.EditText.size());
}

}  // namespace

bool Is_Input_Position(char p) {
  return p == '#' || p == '@' || p == '*' || p == '!';
}

// Judges one character by itself: "1-2" gets through '#', and the whole text is left to
// Validate_Field. A literal takes nothing, nor does the '\0' that Type_Character passes for a
// column outside the picture.
bool Accepted_At(char p, uint8_t c) {
  switch (p) {
    case '#':
      return c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 'E' || c == 'e';
    case '@':
      return c == ' ' || c == ',' || c == '.' || c == ':' || c == ';' || (c >= 'A' && c <= 'Z') ||
             (c >= 'a' && c <= 'z');
    case '*':
    case '!':
      // 128-255 only come as text (a typed letter outside ASCII, a paste):
      // the CP437 letters and signs the game shows.
      return (c >= 32 && c <= 126) || c >= 128;
    default:
      return false;
  }
}

int Count_Input_Positions(std::string_view picture) {
  return static_cast<int>(std::count_if(picture.begin(), picture.end(), Is_Input_Position));
}

// Picture "(##)" with text "7" and pad '_' gives "(7_)". Text beyond the last input position is
// left out.
std::string Display_Text(const InputField& f, uint8_t pad) {
  std::string out = f.Picture;
  std::size_t k = 0;
  for (char& ch : out) {
    if (!Is_Input_Position(ch)) continue;
    ch = k < f.EditText.size() ? f.EditText[k] : static_cast<char>(pad);
    ++k;
  }
  return out;
}

void Cursor_To_End(InputField& f) {
  // One past the last character, but not past the last input position: "abc" gives 4 when MaxInput
  // is 5, and 3 when it is 3.
  int index = std::min(Length(f) + 1, static_cast<int>(f.MaxInput));
  if (f.EditText.empty() || index < 1) index = 1;
  f.CursorIndex = static_cast<uint8_t>(index);
  Place_Column(f);
}

void Cursor_Right(InputField& f) {
  if (f.CursorIndex <= Length(f) && f.CursorIndex < f.MaxInput) {
    ++f.CursorIndex;
    Place_Column(f);
  }
  Place_Cursor(f.CursorColumn, f.Row);
}

void Cursor_Left(InputField& f) {
  if (f.CursorIndex > 1) {
    --f.CursorIndex;
    Place_Column(f);
  }
}

void Cursor_Home(InputField& f) {
  f.CursorIndex = 1;
  Place_Column(f);
}

void Type_Character(const FormTable& t, InputField& f, uint8_t c, bool& just_entered) {
  int pos = f.CursorColumn - f.Column + 1;
  char p = pos >= 1 && pos <= static_cast<int>(f.Picture.size()) ? f.Picture[pos - 1] : '\0';
  if (p == '!') c = platform::Upper_Ascii(c);
  if (!Accepted_At(p, c)) {
    Warning_Tone(t);
    return;
  }
  // Comes after the test, so a refused key erases nothing. The clear moves CursorIndex, so the
  // insert position is worked out after it.
  if (just_entered && f.EraseFirst) Clear_Field(f);
  just_entered = false;
  auto at = static_cast<std::size_t>(std::min(f.CursorIndex - 1, Length(f)));
  if (t.InsertMode) {
    if (Length(f) < f.MaxInput) {
      f.EditText.insert(at, 1, static_cast<char>(c));
      Cursor_Right(f);
    } else if (f.MaxInput == 1) {
      f.EditText.assign(1, static_cast<char>(c));
    } else {
      Warning_Tone(t);
    }
  } else {
    // Erasing first makes this an overwrite; at the end of the text there is nothing to erase and
    // the character is appended.
    if (at < f.EditText.size()) f.EditText.erase(at, 1);
    f.EditText.insert(at, 1, static_cast<char>(c));
    Cursor_Right(f);
  }
}

void Backspace_Char(InputField& f) {
  if (f.CursorIndex <= 1) return;
  Cursor_Left(f);
  // With "abc" and CursorIndex 4 the cursor has gone to 3, and erasing at offset 2 leaves "ab".
  if (f.CursorIndex <= Length(f)) f.EditText.erase(f.CursorIndex - 1u, 1);
}

void Delete_Char(InputField& f) {
  if (f.CursorIndex <= Length(f)) f.EditText.erase(f.CursorIndex - 1u, 1);
}

void Clear_Field(InputField& f) {
  // Emptied first, because Store_Field writes whatever EditText holds.
  f.EditText.clear();
  Store_Field(f);
  Cursor_To_End(f);
}

void Load_Field(InputField& f) {
  switch (f.Kind) {
    case FieldKind::kText:
      // A ShortString's text never runs past its capacity.
      if (f.Target.Text)
        f.EditText = f.Target.Text->substr(0, std::min<std::size_t>(80, f.Target.Capacity));
      break;
    case FieldKind::kNumber:
      if (f.Target.Number)
        f.EditText = f.BlankZero && *f.Target.Number == 0 ? "" : Int_To_Str(*f.Target.Number);
      break;
    case FieldKind::kNone:
      break;
  }
}

void Store_Field(const InputField& f) {
  switch (f.Kind) {
    case FieldKind::kText:
      if (f.Target.Text) *f.Target.Text = f.EditText.substr(0, f.Target.Capacity);
      break;
    case FieldKind::kNumber:
      if (f.Target.Number) *f.Target.Number = Str_To_Long(f.EditText);
      break;
    case FieldKind::kNone:
      break;
  }
}

void Warning_Tone(const FormTable& t) {
  if (t.BeepOn) platform::Tone(750, 150);
}

std::string Range_Prompt(int32_t min, int32_t max) {
  std::string text = "Error value must be in the range " + Int_To_Str(min) + " to " +
                     Int_To_Str(max) + " - press any key & correct";
  // Limits of 11 and 10 characters make 84 in all, so the cut to one screen line drops the last
  // four.
  return text.substr(0, 80);
}

namespace {

// The prompt waits for one key; Esc there asks for the field's value back.
FieldCheck Show_Prompt(const FormTable& t, std::string_view text) {
  uint8_t key =
      Show_Message_Key(1, t.PromptRow, t.MessageFore, t.MessageBack, Center_Text(text, 80, ' '));
  return key == 27 ? FieldCheck::kEscaped : FieldCheck::kFailed;
}

}  // namespace

FieldCheck Validate_Field(const FormTable& t, const InputField& f) {
  // Comes before the range test, so an allowed empty number field passes even when its range
  // leaves out 0.
  if (f.EditText.empty() && f.AllowEmpty) return FieldCheck::kPassed;
  if (f.Kind != FieldKind::kNumber) {
    // Empty text here means AllowEmpty is off: a text field then fails with the tone alone,
    // without a prompt.
    if (!f.EditText.empty() || f.Kind == FieldKind::kNone) return FieldCheck::kPassed;
    Warning_Tone(t);
    return FieldCheck::kFailed;
  }
  int32_t value = 0;
  switch (Read_Long(f.EditText, value)) {
    case LongReading::kNotANumber:
      Warning_Tone(t);
      return Show_Prompt(t, kInvalidNumberPrompt);
    case LongReading::kTooLarge:
      // Digits past any 32-bit value: out of every range.
      Warning_Tone(t);
      return Show_Prompt(t, Range_Prompt(f.MinValue, f.MaxValue));
    case LongReading::kNumber:
      break;
  }
  if (value < f.MinValue || value > f.MaxValue) {
    Warning_Tone(t);
    return Show_Prompt(t, Range_Prompt(f.MinValue, f.MaxValue));
  }
  return FieldCheck::kPassed;
}
