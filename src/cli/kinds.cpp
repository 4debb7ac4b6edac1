/*
 * Describes the layout of both data files as tables, so that commands can walk columns instead of
 * knowing the record structs. Text_At reads a text column through its table entry, and Kind_Named
 * turns a command-line word into a table. There is one FileKind object per file, and callers
 * compare their addresses.
 */
#include "cli/kinds.h"

#include <algorithm>
#include <cstddef>

#include "cli/text.h"
#include "players/player_file.h"
#include "puzzles/puzzle_file.h"

namespace cli {
namespace {

// Size leaves out the length byte that stands at Offset in a text column; the characters start one
// byte later.
constexpr Column kPuzzleColumns[] = {
    {"type", ColumnType::Text, offsetof(PuzzleRecord, PuzzleType), 20},
    {"text", ColumnType::Text, offsetof(PuzzleRecord, PuzzleText), 50},
    {"author", ColumnType::Text, offsetof(PuzzleRecord, PuzzleBy), 35},
    {"date", ColumnType::Text, offsetof(PuzzleRecord, PuzzleDate), 8, Form::Date},
    {"time", ColumnType::Text, offsetof(PuzzleRecord, PuzzleTime), 8, Form::Time},
};

constexpr Column kPlayerColumns[] = {
    {"name", ColumnType::Text, offsetof(UserRecord, UserName), 35},
    {"score", ColumnType::Score, offsetof(UserRecord, HiScore), 4},
    {"date", ColumnType::Text, offsetof(UserRecord, LastDateOn), 8, Form::Date},
    {"time", ColumnType::Text, offsetof(UserRecord, LastTimeOn), 8, Form::Time},
    {"game_data", ColumnType::Bytes, offsetof(UserRecord, GameData), sizeof(UserRecord::GameData)},
};

// Pass this by reference: List compares addresses, so a copy of it would be listed as players.
const FileKind kPuzzles{"puzzles", kPuzzleFileNames, sizeof(PuzzleRecord), "puzzle",
                        kPuzzleColumns};
const FileKind kPlayers{"players", kUserFileNames, sizeof(UserRecord), "player", kPlayerColumns};

}  // namespace

std::string Text_At(const char* rec, const Column& c) {
  // A damaged length byte must not lead past the column: 200 in a 35-character name is cut to 35.
  // The cast keeps bytes above 127 from turning negative and then into a huge size.
  auto length = std::min<std::size_t>(static_cast<uint8_t>(rec[c.Offset]), c.Size);
  std::string s;
  Append_Cp437_As_Utf8(s, std::string_view(rec + c.Offset + 1, length));
  return s;
}

const FileKind& Puzzles() {
  return kPuzzles;
}

const FileKind& Players() {
  return kPlayers;
}

const FileKind* Kind_Named(std::string_view command) {
  if (command == kPuzzles.Command) return &kPuzzles;
  if (command == kPlayers.Command) return &kPlayers;
  return nullptr;
}

}  // namespace cli
