// A bare file of fixed-size records in the current directory (the puzzle
// file, the player file), with the operations every user of such a file
// goes through, and its rebuild through a temporary file.
//
// Only whole records are read: a last record cut short is left alone by the
// readers and carried unchanged to the end of a rebuilt file.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/file_error.h"
#include "common/replace_file.h"
#include "platform/dosfile.h"

struct RecordFileNames {
  std::string_view Data;  // "PUZZLES.FIL"
  std::string_view Temp;  // "PUZZLES.TMP"
};

class RecordFileBase {
 public:
  RecordFileBase(RecordFileNames names, std::size_t record_size)
      : names_(names), size_(static_cast<int64_t>(record_size)) {}

  // The existing file, for reading and writing, shared; never creates it.
  // Code is ENOENT when there is no such file.
  [[nodiscard]] FileError Open();
  // Creates the file or cuts it to length 0; left open.
  [[nodiscard]] FileError Create();
  [[nodiscard]] FileError Close();
  bool Is_Open() const { return file_.Is_Open(); }

  // At or past the last whole record.
  bool End_Of_File();
  [[nodiscard]] FileError Seek(int64_t record);
  int64_t Position() const { return pos_ / size_; }
  int64_t Record_Count();
  // Bytes of a last record cut short (0 when the length is a multiple).
  int64_t Partial_Bytes();

  // Up to max whole records from the current position, which moves on.
  [[nodiscard]] FileError Read_Records(void* out, std::size_t max, std::size_t& got);
  // The whole records first .. first + n - 1, not moving the position.
  [[nodiscard]] FileError Read_Records_At(int64_t first, void* out, std::size_t n);
  [[nodiscard]] FileError Read_Record(void* out);
  [[nodiscard]] FileError Write_Record(const void* in);

  // Replaces the file with what fill writes (it is told how many whole
  // records the file holds), followed by the bytes of a last record cut
  // short, then opens the new file at record 0. On a failure the file is as
  // it was, still open, and the temporary file is gone.
  using Fill = std::function<FileError(Replacement& out, int64_t records)>;
  // since: the file as the caller found it before reading it for the fill
  // (the version the rebuild may replace); by default, as Rebuild finds it.
  [[nodiscard]] FileError Rebuild(const Fill& fill,
                                  std::optional<platform::dos::Version> since = std::nullopt);
  // The file's length and last-write time now.
  [[nodiscard]] FileError Current_Version(platform::dos::Version& version);

  const RecordFileNames& Names() const { return names_; }
  std::size_t Record_Size() const { return static_cast<std::size_t>(size_); }

 protected:
  FileError Failure(std::string_view operation, int code) const;
  // A game node wrote to the file while we were working from a copy of it.
  FileError Changed_Meanwhile() const;

 private:
  RecordFileNames names_;
  int64_t size_;
  platform::dos::File file_;
  int64_t pos_ = 0;  // bytes
};

template <typename Record>
class RecordFile : public RecordFileBase {
  static_assert(std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record>);

 public:
  static constexpr std::size_t kRecordSize = sizeof(Record);
  // Records per read or write during a rebuild: about a megabyte.
  static constexpr std::size_t kChunk = std::max<std::size_t>(1, (1u << 20) / sizeof(Record));

  explicit RecordFile(RecordFileNames names) : RecordFileBase(names, sizeof(Record)) {}

  [[nodiscard]] FileError Read_Next(Record& r) { return Read_Record(&r); }
  [[nodiscard]] FileError Write(const Record& r) { return Write_Record(&r); }
  [[nodiscard]] FileError Read_Block(Record* out, std::size_t max, std::size_t& got) {
    return Read_Records(out, max, got);
  }

  // Rebuilds the file with transform applied to every record, leaving out
  // record `drop` when given. Records keep their order.
  template <typename Transform>
  [[nodiscard]] FileError Rewrite_Via_Temp(Transform&& transform,
                                           std::optional<int64_t> drop = std::nullopt) {
    return Rebuild([&](Replacement& out, int64_t count) -> FileError {
      std::vector<Record> chunk(static_cast<std::size_t>(std::min<int64_t>(count, kChunk)));
      for (int64_t first = 0; first < count;) {
        std::size_t n = static_cast<std::size_t>(std::min<int64_t>(count - first, kChunk));
        if (FileError e = Read_Records_At(first, chunk.data(), n)) return e;
        for (std::size_t k = 0; k < n; ++k) transform(chunk[k]);
        // Written in runs around the record left out.
        std::size_t skip = n;
        if (drop && *drop >= first && *drop < first + static_cast<int64_t>(n))
          skip = static_cast<std::size_t>(*drop - first);
        if (skip > 0) {
          if (FileError e = out.Write(chunk.data(), skip * sizeof(Record))) return e;
        }
        if (skip + 1 < n) {
          if (FileError e = out.Write(chunk.data() + skip + 1, (n - skip - 1) * sizeof(Record)))
            return e;
        }
        first += static_cast<int64_t>(n);
      }
      return {};
    });
  }
};
