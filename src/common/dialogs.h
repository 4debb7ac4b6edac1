// Pieces the record editors and the listings share: the yes/no question and
// the Goto box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The line a rebuild's window adds (delete, clean-up, the sorts): the
// sysop's way back, since the last rebuild is kept as an undo record.
inline constexpr std::string_view kUndoPuzzles = "To undo it: krovnest undo puzzles";
inline constexpr std::string_view kUndoPlayers = "To undo it: krovnest undo players";

// A key turned to upper case (a-z only), as every command key is read.
uint8_t Upper_Key(uint8_t key);
// Starts a form of `fields` fields as the editors build them: one table,
// AllowEmpty and EraseFirst, the editor colours.
void Begin_Editor_Form(int fields);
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
