// Inside one field of a form: pictures, the cursor, typing, loading and
// storing the bound variable, and the check made when the field is left.
// The run loop in forms.cpp calls these for the keys of its table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tui/forms.h"

// Picture characters that take input: "#" numbers, "@" letters, "*" any
// printable character, "!" any printable character turned to upper case
// ("*" and "!" also take the CP437 characters 128-255 typed as text).
bool Is_Input_Position(char picture_char);
bool Accepted_At(char picture_char, uint8_t c);
int Count_Input_Positions(std::string_view picture);

// EditText laid into Picture, pad in the empty input positions.
std::string Display_Text(const InputField& f, uint8_t pad);

void Cursor_To_End(InputField& f);
void Cursor_Right(InputField& f);
void Cursor_Left(InputField& f);
void Cursor_Home(InputField& f);

// A printable key (32-126), or a character sent as text (its CP437 code,
// 0 when it has no glyph: the tone). just_entered is the form's mark: with
// EraseFirst, the first accepted character empties the field first.
void Type_Character(const FormTable& t, InputField& f, uint8_t c, bool& just_entered);
void Backspace_Char(InputField& f);
void Delete_Char(InputField& f);
// Empties the field and stores it at once.
void Clear_Field(InputField& f);

void Load_Field(InputField& f);
void Store_Field(const InputField& f);
// A failure has sounded the tone and, for a Number field, shown its prompt
// on PromptRow and waited for a key. kEscaped: that key was Esc, and the
// form gives the field back the value it had when it was entered (the
// variable may already hold a clear that EraseFirst or Alt-D stored).
enum class FieldCheck : uint8_t { kPassed, kFailed, kEscaped };
FieldCheck Validate_Field(const FormTable& t, const InputField& f);

// 750 Hz for 150 ms while BeepOn.
void Warning_Tone(const FormTable& t);

inline constexpr std::string_view kInvalidNumberPrompt =
    "Invalid number - press any key ... and make correction!";
std::string Range_Prompt(int32_t min, int32_t max);
