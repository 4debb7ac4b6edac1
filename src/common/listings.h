// Pieces the two listings share: the question before an existing listing is
// overwritten, and the window for a data file that is not there.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_error.h"
#include "common/listing_file.h"
#include "common/record_file.h"

// The " File Exist Error " window at (5,17)-(75,20) with the question on row
// 18; beeps, reads keys until Enter, Y or N (either case) and takes the
// window away. True for Enter and Y.
bool May_Overwrite(std::string_view question);

// The not-found window at (x1,17)-(x2,21): message on row 19, " Hit Any Key "
// on row 20. When data_name exists but open_error says it could not be
// opened, the OS's reason goes on row 18. Beeps and waits for a key.
void Show_Data_File_Not_Found(int x1, int x2, std::string_view title, std::string_view message,
                              std::string_view data_name, const FileError& open_error);

// Where a listing's text goes a stretch at a time (a file being replaced,
// standard output).
using ListingSink = std::function<FileError(const char* data, std::size_t n)>;

// Hands write the listing of every whole record: put writes one record's
// block (at most max_block bytes) at p and returns the end. name is the
// listing as the operator knows it, for the messages.
template <typename Record, typename Put>
FileError Write_Listing_To(RecordFile<Record>& file, std::string_view name, std::size_t max_block,
                           Put put, const ListingSink& write) {
  if (FileError e = file.Seek(0)) return e;
  // Game nodes that lock may read but not write while the listing reads.
  if (FileError e = file.Lock_Shared("read")) {
    e.Outcome = Unchanged(name, "try again");
    return e;
  }
  std::vector<Record> chunk(RecordFile<Record>::kChunk);
  // A little room past the last block for writers that store a word at a time.
  auto text = std::make_unique<char[]>(RecordFile<Record>::kChunk * max_block + 64);
  for (;;) {
    std::size_t got = 0;
    if (FileError e = file.Read_Block(chunk.data(), chunk.size(), got)) {
      e.Outcome = Unchanged(name);
      return e;
    }
    if (got == 0) break;
    char* p = text.get();
    for (std::size_t i = 0; i < got; ++i) p = put(p, chunk[i]);
    if (FileError e = write(text.get(), static_cast<std::size_t>(p - text.get()))) return e;
  }
  return {};
}

// Writes the listing to the file `name` (see ListingFile).
template <typename Record, typename Put>
FileError Write_Listing(RecordFile<Record>& file, std::string_view name, std::size_t max_block,
                        Put put) {
  ListingFile out;
  if (FileError e = out.Begin(name)) return e;
  if (FileError e =
          Write_Listing_To(file, name, max_block, put,
                           [&out](const char* p, std::size_t n) { return out.Write(p, n); })) {
    if (out.In_Place()) e.Outcome = std::string(name) + " may be incomplete.";
    return e;
  }
  return out.Commit();
}
