// Input-field forms: fields bound to the caller's variables, shown in their
// pictures, walked and typed into, checked and stored as they are left.
//
// Call order: Create_Tables; Create_Fields; Set_Field_Options (before any
// Bind: options are copied into a field when it is first bound);
// Set_Form_Colours; per field Add_Field, one Bind and optionally Add_Message;
// Run_Form; Dispose_Fields; Release_Tables. Misuse ends the program with
// exit code 10 after showing why on row 12.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kMaxInputFields = 75;
constexpr int kMaxFormTables = 5;
constexpr uint8_t kNoMessage = 81;  // MessageColumn of a field without prompt

enum class FieldKind : uint8_t { kNone, kText, kNumber };

// The caller's variable: a text of a stated capacity, or a 32-bit number.
struct FieldTarget {
  std::string* Text = nullptr;
  uint8_t Capacity = 0;
  int32_t* Number = nullptr;
};

struct InputField {
  // Placing the field in the form; a neighbour of 0 ends the form.
  uint8_t Up = 0, Down = 0, Left = 0, Right = 0;
  uint8_t Column = 0, Row = 0;
  std::string Message;  // at most 80 characters
  uint8_t MessageColumn = kNoMessage;
  uint8_t MessageRow = 0;
  FieldKind Kind = FieldKind::kNone;
  FieldTarget Target;
  // Entry state.
  std::string Picture;   // at most 80 characters
  uint8_t MaxInput = 0;  // input positions in Picture
  std::string EditText;
  uint8_t CursorIndex = 1;  // in EditText, from 1
  uint8_t CursorColumn = 0;
  int32_t MinValue = 0, MaxValue = 0;
  bool AllowEmpty = false, BlankZero = false, RightJustify = false, EraseFirst = false,
       AutoAdvance = false;
  bool Defined = false;
};

struct FormTable {
  // Settings a caller may adjust between Create_Fields and Run_Form.
  uint8_t ActiveFore = 15, ActiveBack = 1;
  uint8_t IdleFore = 1, IdleBack = 7;
  uint8_t MessageFore = 14, MessageBack = 4;
  bool EscAllowed = true;
  bool BeepOn = true;
  uint8_t PadChar = 250;
  uint8_t PromptRow = 24;
  bool InsertMode = true;
  uint8_t FinishKey = 196;  // F10
  // Kept by the engine.
  uint8_t FieldCount = 0;
  uint8_t CurrentField = 1;
  bool FieldsCreated = false;
  bool Displayed = false;
  std::array<InputField, kMaxInputFields + 1> Fields;  // slots 1-75
};

// Option bits for Set_Field_Options.
constexpr uint8_t kAllowEmpty = 1;
constexpr uint8_t kBlankZero = 2;
constexpr uint8_t kRightJustify = 4;  // kept in the fields, not acted on
constexpr uint8_t kEraseFirst = 8;
constexpr uint8_t kAutoAdvance = 16;  // kept in the fields, not acted on

// Program-start state: no table, options AllowEmpty and BlankZero.
void Forms_Start_Up();

void Create_Tables(int n);
void Create_Fields(int n);
void Set_Field_Options(uint8_t mask);
void Set_Form_Colours(uint8_t active_fore, uint8_t active_back, uint8_t idle_fore,
                      uint8_t idle_back, uint8_t message_fore, uint8_t message_back);
void Add_Field(int id, int up, int down, int left, int right, int column, int row);
void Add_Message(int id, int column, int row, std::string_view text);
// The variable must outlive the form; Store never writes more than capacity
// characters into it.
void Bind_Text_Field(int id, std::string* variable, int capacity, std::string_view picture);
void Bind_Number_Field(int id, int32_t* variable, std::string_view picture, int32_t min,
                       int32_t max);
// How a form ended: F10 (after a good check) or a move to a neighbour of 0;
// or Esc, from a field whose text was as entered or had been changed.
enum class FormEnd : uint8_t { kFinished, kEscaped, kEscapedAfterEdit };
// Runs until F10 (after a good check), Esc, or a move to a neighbour of 0.
FormEnd Run_Form(int start);
void Dispose_Fields();
void Release_Tables();

// The table in use, or nullptr before Create_Tables / Create_Fields.
FormTable* Current_Form_Table();
