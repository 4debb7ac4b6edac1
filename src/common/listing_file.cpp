/*
 * Collects a listing's bytes in a buffer, writes them to a temporary or to the listing itself, and
 * puts a temporary in place by renaming it. The calls run Begin, Write as often as needed, then
 * Commit. active_ stays set from a successful Begin until Commit or a failure: without it Write
 * and Commit return EBADF and Abandon does nothing. Failures after Begin go through Fail, which
 * abandons the output.
 */
#include "common/listing_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace dos = platform::dos;

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr char kNameChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kSuffix = 6;

std::string Base_Of(std::string_view listing) {
  return dos::Upper_Name(listing.substr(0, listing.find('.')));
}

std::string Temp_Name_For(std::string_view listing) {
  static std::mt19937 rnd{std::random_device{}()};
  // Both bounds are inclusive: the array holds 36 characters and a closing zero, so sizeof gives
  // 37 and the highest index is 35.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kNameChars - 2);
  std::string name = Base_Of(listing) + ".$";
  for (std::size_t i = 0; i < kSuffix; ++i) name += kNameChars[pick(rnd)];
  return name;
}

}  // namespace

bool Is_Listing_Temp_Name(std::string_view listing, std::string_view entry) {
  const std::string prefix = Base_Of(listing) + ".$";
  if (entry.size() != prefix.size() + kSuffix || entry.substr(0, prefix.size()) != prefix)
    return false;
  // strchr also finds the string's closing zero, so a zero character in the entry has to be
  // refused separately.
  for (char c : entry.substr(prefix.size()))
    if (!std::strchr(kNameChars, c) || c == 0) return false;
  return true;
}

ListingFile::~ListingFile() {
  Abandon();
}

FileError ListingFile::Fail(std::string_view operation, std::string_view file, int code) {
  // Taken before Abandon, which clears active_; afterwards a listing already cut could not be told
  // from an untouched one.
  const bool was_in_place = in_place_ && active_;
  Abandon();
  FileError e = File_Failure(operation, file, code);
  e.Outcome = was_in_place ? name_ + " may be incomplete." : Unchanged(name_);
  return e;
}

FileError ListingFile::Begin(std::string_view name) {
  Abandon();
  in_place_ = false;
  used_ = 0;
  written_ = 0;
  name_ = dos::Upper_Name(name);
  std::string entry = dos::Find_Entry(name);
  if (entry.empty()) entry = name_;
  if (int err = dos::Follow_Links(entry, target_)) return Fail("follow the link", name_, err);
  // Renaming over a device or a pipe (a listing linked to /dev/null) would
  // put a plain file in its place.
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    FileError e = Fail("write", name_, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (!S_ISDIR(st.st_mode)) e.Reason = "it is not a plain file";
    return e;
  }
  const std::string dir = dos::Directory_Of(target_);

  int err = EEXIST;
  // Only a name already taken is tried again, with a fresh suffix; after 32 of them EEXIST is
  // reported as a failed create.
  for (int attempt = 0; attempt < 32 && err == EEXIST; ++attempt) {
    temp_name_ = Temp_Name_For(name_);
    temp_path_ = dos::Join(dir, temp_name_);
    err = dos::Create_Exclusive(temp_path_, 0666, out_);
  }
  if (err == EACCES || err == EPERM) {
    // The folder takes no new file: the listing itself, written in place.
    temp_name_.clear();
    temp_path_.clear();
    // An existing one is opened (never created through a link) and cut.
    if (dos::Find_Entry(name).empty()) {
      if (int e = dos::Create_Exclusive(target_, 0666, out_)) return Fail("create", name_, e);
    } else {
      if (int e = dos::Open_Shared(entry, out_)) return Fail("open", name_, e);
      if (int e = dos::Truncate(out_, 0)) return Fail("empty", name_, e);
    }
    in_place_ = true;
  } else if (err) {
    return Fail("create", temp_name_, err);
  } else if (int e = dos::Copy_Mode_And_Owner(target_, out_); e != 0 && e != ENOENT) {
    // Set before Fail, since Abandon removes the temporary only while active_ is set. ENOENT does
    // not come here: a new listing has no mode or owner to copy.
    active_ = true;
    return Fail("set the permissions of", temp_name_, e);
  }
  active_ = true;
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  return {};
}

FileError ListingFile::Flush() {
  if (used_ == 0) return {};
  if (int e = dos::Write_At(out_, written_, buffer_.get(), used_))
    return Fail("write", in_place_ ? name_ : temp_name_, e);
  written_ += static_cast<int64_t>(used_);
  used_ = 0;
  return {};
}

FileError ListingFile::Write(const void* data, std::size_t n) {
  if (!active_) return File_Failure("write", name_, EBADF);
  const char* p = static_cast<const char*>(data);
  // Starting with an empty buffer, 2.5 MiB goes out as two full writes of 1 MiB, and the last half
  // stays for a later Flush.
  while (n > 0) {
    std::size_t take = std::min(n, kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
    if (used_ == kBufferSize) {
      if (FileError e = Flush()) return e;
    }
  }
  return {};
}

FileError ListingFile::Commit() {
  if (!active_) return File_Failure("write", name_, EBADF);
  if (FileError e = Flush()) return e;
  const std::string& file = in_place_ ? name_ : temp_name_;
  if (int e = out_.Close()) return Fail("close", file, e);
  if (!in_place_) {
    if (int e = dos::Rename(temp_path_, target_))
      return Fail("rename " + temp_name_ + " to", name_, e);
  }
  // Cleared only after the rename, so a failed close or rename still has its temporary removed,
  // and the destructor leaves a committed listing alone.
  active_ = false;
  return {};
}

void ListingFile::Abandon() {
  if (!active_) return;
  active_ = false;
  out_.Close();
  // Only the temporary made here; a listing written in place stays as it is.
  if (!in_place_) dos::Remove(temp_path_);
  used_ = 0;
}
