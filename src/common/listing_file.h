// Where a listing or an export is written. It goes to a temporary file of
// its own beside the listing, made with an exclusive create under a name no
// one else uses, and is renamed over the listing when whole: a failed write
// never costs the operator the listing that was there. No file Krovnest did
// not create is ever deleted, and the temporary is never opened through a
// link.
//
// In a folder that takes no new file (permission refused) but whose listing
// can be written, the listing is written in place instead, as DOS did:
// created, or cut to nothing and rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/file_error.h"
#include "platform/dosfile.h"

class ListingFile {
 public:
  ListingFile() = default;
  ~ListingFile();  // an unfinished temporary file is removed
  ListingFile(const ListingFile&) = delete;
  ListingFile& operator=(const ListingFile&) = delete;

  // name: the listing (found ignoring case; a new one gets the upper-case
  // name).
  [[nodiscard]] FileError Begin(std::string_view name);
  // A path given on the command line: taken as it is (no other case looked
  // for, the messages name it as given); a device or a pipe there
  // (/dev/null, a terminal, a FIFO) is written through, never replaced;
  // "-" is standard output.
  [[nodiscard]] FileError Begin_Path(const std::string& path);
  [[nodiscard]] FileError Write(const void* data, std::size_t n);
  // Writes what is buffered and renames the temporary over the listing;
  // not flushed to disk, since a listing can always be made again.
  [[nodiscard]] FileError Commit();
  bool In_Place() const { return in_place_; }
  // The name the messages use.
  const std::string& Name() const { return name_; }

 private:
  FileError Fail(std::string_view operation, std::string_view file, int code);
  FileError Start(const std::string& entry, bool exists, std::string_view base);
  FileError Flush();
  void Abandon();

  std::string name_;       // as the operator knows it
  std::string temp_name_;  // empty when writing in place
  std::string target_;     // the path renamed over
  std::string temp_path_;
  platform::dos::File out_;
  bool active_ = false;
  bool in_place_ = false;
  bool through_ = false;  // a device, a pipe or standard output: written as it stands
  int through_fd_ = -1;
  bool named_path_ = false;  // begun with Begin_Path
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int64_t written_ = 0;
};

// The temporary names a listing may be written under: its base name, ".$"
// and six letters or digits ("PUZZLES.$K3Z09Q").
bool Is_Listing_Temp_Name(std::string_view listing, std::string_view entry);
