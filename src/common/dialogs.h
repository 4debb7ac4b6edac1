// Pieces the record editors and the listings share: the yes/no question,
// the editors' forms and boxes, the Goto and Find boxes. The game's texts
// of each editor come in as parameters; only what both editors show the
// same is written here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/browse.h"
#include "common/file_error.h"
#include "common/record_file.h"
#include "tui/forms.h"

// The line a rebuild's window adds (delete, clean-up, the sorts): the
// sysop's way back, since the last rebuild is kept as an undo record.
inline constexpr std::string_view kUndoPuzzles = "To undo it: krovnest undo puzzles";
inline constexpr std::string_view kUndoPlayers = "To undo it: krovnest undo players";

// A key turned to upper case (a-z only), as every command key is read.
uint8_t Upper_Key(uint8_t key);
// A form of `fields` fields as the editors build them (one table,
// AllowEmpty and EraseFirst, the editor colours): `add_fields` adds and
// binds them, the form runs from field 1, and its fields and tables are
// released however it ends, so the next form starts from none.
FormEnd Run_Editor_Form(int fields, const std::function<void()>& add_fields);
// Where a field of an editor form goes: its neighbours (0 ends the form)
// and its column and row.
struct FieldPlace {
  int Up, Down, Left, Right, Column, Row;
};
// Places field `id` of an editor form, with `prompt` centred on the status
// row while it is entered. The status line is cleared first, as the
// editors' forms have always done before each field; the field is bound
// next.
void Place_Editor_Field(int id, const FieldPlace& place, std::string_view prompt);
// Reads keys until Enter, Y or N (either case); Enter counts as yes.
bool Ask_Yes_No();
// The "Get Number Box": a one-field form for a record number from 1 to
// record_count, with the editor colours. Returns what the field holds when
// the form ends: 1 when left with Esc before anything was typed, 0 (no
// record) when left with Esc after typing or with the field emptied.
int32_t Run_Goto_Box(int32_t record_count);
// The Find box, in the style of the Goto box: one field of up to 50
// characters holding `text` (the last text searched for), F10 or Enter to
// search. False when left with Esc; `text` then keeps what it held.
bool Run_Find_Box(std::string& text);

// The Add's question box, `question` over "Save It? (Y,n) ". A no shows
// "Aborting" for two seconds. True for yes.
bool Ask_To_Save(std::string_view question);
// The "Saving ... NOW !" box (`text`), on screen while `save` runs; it is
// gone before the caller shows what `save` returned.
[[nodiscard]] FileError Save_In_Box(std::string_view text, const std::function<FileError()>& save);

struct DeleteTexts {
  std::string_view Question;     // "Do You Really want to Delete this ... ?"
  std::string_view Standing_By;  // "Please Stand By While Deleteing ... Record!"
  std::string_view Undo;         // kUndoPuzzles, kUndoPlayers
};
// The Delete's dialog for the record on display, between two clears of
// the status line: the question; on no, "Aborting" for two seconds; on yes
// the stand-by box with the undo line, on screen while the browser deletes
// the record by `rebuild`, and a failure of it shown over that box.
void Run_Delete_Dialog(const DeleteTexts& texts, RecordBrowser& browser,
                       const RecordBrowser::Rebuild& rebuild);

struct MissingFileBox {
  int X1, X2;                // the box spans rows 14-20
  std::string_view Message;  // the game's "Error: No ... Found, ..." line
  std::string_view File;     // the data file's name
  std::size_t Width;         // the reason's line is cut to this many characters
};
// The box of a data file the editor could not open, with a beep, up until
// a key. Under the message: the file's name and `reason`'s text when
// given, else (a file that is not there) where it was looked for when the
// folder was named. `after_key` runs before the box goes, over it.
void Show_Missing_File(const MissingFileBox& box, const FileError* reason,
                       const std::function<void()>& after_key = {});

// An editor's run on its open file, the one place Caps Lock is turned on
// and off again: `open` (the notice of a record cut short, the editor's
// window), then the browse loop until Esc; afterwards the file is closed,
// the window removed and the status line cleared.
void Run_Record_Editor(RecordFileBase& file, RecordBrowser& browser,
                       const std::function<void()>& open, const BrowseCommands& commands);
