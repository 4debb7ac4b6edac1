// The two data files as the command line sees them: their names, record
// sizes and the columns an export writes, an import reads and check looks at.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/record_file.h"

namespace cli {

enum class ColumnType { Text, Score, Bytes };
// Texts the editor writes in a form of its own.
enum class Form { Free, Date, Time };

struct Column {
  std::string_view Name;
  ColumnType Type;
  std::size_t Offset;
  std::size_t Size;  // a text's capacity; the number of bytes otherwise
  Form Shape = Form::Free;
};

struct FileKind {
  std::string_view Command;  // "puzzles"
  RecordFileNames Names;
  std::size_t Record_Size;
  std::string_view Noun;  // "puzzle"
  std::span<const Column> Columns;
};

// A text column of a record as UTF-8, never past its capacity.
std::string Text_At(const char* rec, const Column& c);

const FileKind& Puzzles();
const FileKind& Players();
// "puzzles" or "players"; nullptr for anything else.
const FileKind* Kind_Named(std::string_view command);

}  // namespace cli
