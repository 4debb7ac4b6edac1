/*
 * Writes a listing so that a reader of its name sees the old content or the complete new one
 * wherever a temporary can be made. Begin and Begin_Path settle the target and how it is written:
 * through a temporary, in place, or straight through to a device, pipe or standard output. Write
 * then gathers bytes in one buffer that Flush empties, and Commit closes and renames. Errors once
 * a listing is begun go through Fail, which abandons it, so a new Begin must come before more
 * writing.
 */
#include "common/listing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace dos = platform::dos;

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr char kNameChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kSuffix = 6;

// Everything before the first dot, in upper case: "puzzles.lst" gives "PUZZLES"; a name without a
// dot is kept whole.
std::string Base_Of(std::string_view listing) {
  return dos::Upper_Name(listing.substr(0, listing.find('.')));
}

std::string Temp_Name_For(std::string_view base) {
  static std::mt19937 rnd{std::random_device{}()};
  // Both bounds are inclusive: the array holds 36 characters and a terminating null, so 37 - 2 =
  // 35 is the last usable index.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kNameChars - 2);
  std::string name = std::string(base) + ".$";
  for (std::size_t i = 0; i < kSuffix; ++i) name += kNameChars[pick(rnd)];
  return name;
}

}  // namespace

bool Is_Listing_Temp_Name(std::string_view listing, std::string_view entry) {
  const std::string prefix = Base_Of(listing) + ".$";
  if (entry.size() != prefix.size() + kSuffix || entry.substr(0, prefix.size()) != prefix)
    return false;
  // strchr also finds the terminating null of its string, so a null character in the entry has to
  // be turned down separately. Lower-case letters do not match.
  for (char c : entry.substr(prefix.size()))
    if (!std::strchr(kNameChars, c) || c == 0) return false;
  return true;
}

ListingFile::~ListingFile() {
  Abandon();
}

FileError ListingFile::Fail(std::string_view operation, std::string_view file, int code) {
  // Read before Abandon, which clears these fields. Abandon leaves the names alone, because `file`
  // may be a view of temp_name_.
  const bool was_in_place = in_place_ && active_;
  const bool to_stdout = through_fd_ == STDOUT_FILENO;
  Abandon();
  FileError e = File_Failure(operation, file, code);
  if (!to_stdout) e.Outcome = was_in_place ? name_ + " may be incomplete." : Unchanged(name_);
  return e;
}

FileError ListingFile::Begin(std::string_view name) {
  Abandon();
  named_path_ = false;
  name_ = dos::Upper_Name(name);
  std::string entry = dos::Find_Entry(name);
  const bool exists = !entry.empty();
  if (!exists) entry = name_;
  if (int err = dos::Follow_Links(entry, target_)) return Fail("follow the link", name_, err);
  // Renaming over a device or a pipe (a listing linked to /dev/null) would
  // put a plain file in its place.
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    FileError e = Fail("write", name_, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (!S_ISDIR(st.st_mode)) e.Reason = "it is not a plain file";
    return e;
  }
  return Start(entry, exists, Base_Of(name_));
}

FileError ListingFile::Begin_Path(const std::string& path) {
  Abandon();
  named_path_ = true;
  name_ = path == "-" ? "standard output" : path;
  if (path == "-") {
    through_ = true;
    through_fd_ = STDOUT_FILENO;
    active_ = true;
    if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
    return {};
  }
  // A link at the name stays a link: its target is what gets replaced.
  if (int err = dos::Follow_Links(path, target_)) return Fail("follow the link", name_, err);
  struct stat st;
  // lstat looks at the name itself, so a link whose target is missing still counts as existing,
  // and an in-place Start opens it instead of creating the target.
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return Fail("write", name_, EISDIR);
    // Renaming over it would put a plain file there: written through instead.
    int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail("open", name_, errno);
    out_ = dos::File(fd);
    through_ = true;
    // out_ owns this descriptor and closes it; through_fd_ is only a copy for Write_All. Standard
    // output is never put in out_.
    through_fd_ = fd;
    active_ = true;
    if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
    return {};
  }
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is taken.
  // "out/puzzles.txt" leads to the base "PUZZLES".
  std::string_view file = std::string_view(path).substr(path.rfind('/') + 1);
  return Start(path, exists, Base_Of(file));
}

// A temporary beside the target, or the target itself where the folder
// takes no new file. entry: the name as found (exists: it is there).
FileError ListingFile::Start(const std::string& entry, bool exists, std::string_view base) {
  // The folder of the link's target, not of the link: a rename cannot cross file systems.
  const std::string dir = dos::Directory_Of(target_);
  // Starts as EEXIST so that the loop runs at all. Only a name already taken is tried again; after
  // 32 of those the error is reported below.
  int err = EEXIST;
  for (int attempt = 0; attempt < 32 && err == EEXIST; ++attempt) {
    temp_name_ = Temp_Name_For(base);
    temp_path_ = dos::Join(dir, temp_name_);
    err = dos::Create_Exclusive(temp_path_, 0666, out_);
  }
  if (err == EACCES || err == EPERM) {
    // The folder takes no new file: the listing itself, written in place.
    temp_name_.clear();
    temp_path_.clear();
    // An existing one is opened (never created through a link) and cut.
    if (!exists) {
      if (int e = dos::Create_Exclusive(target_, 0666, out_)) return Fail("create", name_, e);
    } else {
      if (int e = dos::Open_Shared(entry, out_)) return Fail("open", name_, e);
      if (int e = dos::Truncate(out_, 0)) return Fail("empty", name_, e);
    }
    // Set only once the listing is open and emptied, so a failure before this still reports it as
    // unchanged.
    in_place_ = true;
  } else if (err) {
    if (named_path_) return Fail("create a file beside", name_, err);
    return Fail("create", temp_name_, err);
  } else if (int e = dos::Copy_Mode_And_Owner(target_, out_); e != 0 && e != ENOENT) {
    // Makes Abandon, called by Fail, close and remove the temporary. ENOENT is let through above
    // because a new listing has no mode or owner to copy.
    active_ = true;
    return Fail("set the permissions of", temp_name_, e);
  }
  active_ = true;
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  return {};
}

FileError ListingFile::Flush() {
  if (used_ == 0) return {};
  if (through_) {
    // Pipes and terminals have no offsets, so these bytes go out in sequence; files are written at
    // written_, which advances only after a success.
    if (int e = dos::Write_All(through_fd_, buffer_.get(), used_)) return Fail("write", name_, e);
    used_ = 0;
    return {};
  }
  if (int e = dos::Write_At(out_, written_, buffer_.get(), used_))
    return Fail("write", in_place_ ? name_ : temp_name_, e);
  written_ += static_cast<int64_t>(used_);
  used_ = 0;
  return {};
}

FileError ListingFile::Write(const void* data, std::size_t n) {
  if (!active_) return File_Failure("write", name_, EBADF);
  const char* p = static_cast<const char*>(data);
  // A large piece (an export's round) goes as it is, not through the buffer.
  if (n >= kBufferSize) {
    // The buffered bytes come earlier in the listing, so they must go out first.
    if (FileError e = Flush()) return e;
    if (through_) {
      if (int e = dos::Write_All(through_fd_, p, n)) return Fail("write", name_, e);
    } else {
      if (int e = dos::Write_At(out_, written_, p, n))
        return Fail("write", in_place_ ? name_ : temp_name_, e);
      written_ += static_cast<int64_t>(n);
    }
    return {};
  }
  while (n > 0) {
    // The buffer is never full here, so each turn makes progress. With 1,048,000 bytes held and
    // 1,000 to add, 576 fill it, it is flushed, and the other 424 start it again.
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
  if (through_fd_ == STDOUT_FILENO) {
    active_ = false;
    return {};
  }
  const std::string& file = in_place_ || through_ ? name_ : temp_name_;
  // Closed before the rename, so that an error reported by the close still leaves the old listing
  // in place; Fail then removes the temporary.
  if (int e = out_.Close()) return Fail("close", file, e);
  if (!in_place_ && !through_) {
    if (int e = dos::Rename(temp_path_, target_))
      return Fail("rename " + temp_name_ + " to", name_, e);
  }
  // From here the destructor's Abandon has nothing to close or remove.
  active_ = false;
  return {};
}

// May be called repeatedly: active_ guards the closing and removing, while the resets below ready
// the object for another Begin.
void ListingFile::Abandon() {
  if (active_) {
    active_ = false;
    if (through_fd_ != STDOUT_FILENO) out_.Close();
    // Only the temporary made here; a listing written in place stays as it is.
    if (!in_place_ && !through_) dos::Remove(temp_path_);
  }
  in_place_ = false;
  through_ = false;
  through_fd_ = -1;
  used_ = 0;
  written_ = 0;
}
