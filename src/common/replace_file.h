// A new version of a file, written whole to a temporary file beside it,
// flushed to disk and renamed over it in one step: at every instant the file
// is either the old one or the new one. The new file keeps the old one's
// permissions (and owner, where the OS allows); a symbolic link stays a link
// and its target is what gets replaced; the temporary file is never opened
// through a link planted at its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/file_error.h"
#include "platform/dosfile.h"

class Replacement {
 public:
  Replacement() = default;
  ~Replacement();  // an unfinished replacement is abandoned
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  enum class Durability {
    kSynced,      // on disk before and after the rename: data files
    kRenameOnly,  // renamed without waiting for the disk: files made again at will
  };
  // name: the file to replace (found ignoring case; a missing one will get
  // the upper-case name); temp_name: its temporary file. A temporary file
  // left over from an earlier run is removed first.
  [[nodiscard]] FileError Begin(std::string_view name, std::string_view temp_name,
                                Durability durability = Durability::kSynced);
  // Buffered; large writes go straight through. A synced replacement sends
  // what it has written to the disk as it goes, so the final sync has
  // little left to wait for.
  [[nodiscard]] FileError Write(const void* data, std::size_t n);
  // Flush, sync, rename over the file, sync its directory. On a failure
  // before the rename the file is untouched and the temporary file is gone.
  // before_rename, when given, is the last word: a failure from it stops
  // the replacement just before the rename.
  [[nodiscard]] FileError Commit(const std::function<FileError()>& before_rename = {});
  // Removes the temporary file; the file stays as it was.
  void Abandon();
  // The rename has been made: the new file is in place.
  bool Replaced() const { return replaced_; }
  int64_t Bytes_Written() const { return written_ + static_cast<int64_t>(used_); }

 private:
  FileError Fail(std::string_view operation, std::string_view file, int code);
  FileError Flush();
  FileError Put(const void* data, std::size_t n);

  std::string name_;  // as the operator knows them
  std::string temp_name_;
  std::string target_;  // the path renamed over
  std::string temp_path_;
  std::string dir_;
  platform::dos::File out_;
  bool active_ = false;
  bool replaced_ = false;
  Durability durability_ = Durability::kSynced;
  int64_t sent_ = 0;  // bytes already handed to the disk
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int64_t written_ = 0;
};
