/*
 * Bytes go from Write through a 1 MB buffer and Put into the temporary file; Commit drains the
 * buffer, closes the file and renames it. active_ holds from the exclusive create until the rename
 * or Abandon, and Write and Commit refuse to run without it. A failure in between removes the
 * temporary file and clears active_, so the caller has to go back to Begin.
 */
#include "common/replace_file.h"

#include <cerrno>
#include <cstring>

namespace dos = platform::dos;

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
constexpr int64_t kWritebackStep = 2 << 20;
}  // namespace

Replacement::~Replacement() {
  Abandon();
}

// The code is passed in before Abandon runs, and Abandon drops the results of its own close and
// unlink, so the caller sees the first error.
FileError Replacement::Fail(std::string_view operation, std::string_view file, int code) {
  Abandon();
  FileError e = File_Failure(operation, file, code);
  e.Outcome = Unchanged(name_);
  return e;
}

FileError Replacement::Begin(std::string_view name, std::string_view temp_name,
                             Durability durability) {
  Abandon();
  replaced_ = false;
  durability_ = durability;
  sent_ = 0;
  name_ = dos::Upper_Name(name);
  temp_name_ = dos::Upper_Name(temp_name);
  std::string entry = dos::Find_Entry(name);
  if (entry.empty()) entry = name_;
  if (int err = dos::Follow_Links(entry, target_)) return Fail("follow the link", name_, err);
  // The folder of the link's target, not of the link: a rename cannot cross file systems.
  dir_ = dos::Directory_Of(target_);

  // A leftover temporary file, or anything planted at its name, is removed
  // rather than opened; the exclusive create then never follows a link.
  int err = EEXIST;
  // EEXIST means the name was taken again between the removal and the create, so both are
  // repeated; any other result ends the loop.
  for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
    // Find_Entry ignores case, so several spellings may be there; each pass removes one.
    for (int n = 0; n < 16; ++n) {
      std::string old = dos::Find_Entry(temp_name_, dir_);
      if (old.empty()) break;
      if (int e = dos::Remove(dos::Join(dir_, old))) return Fail("remove", temp_name_, e);
    }
    temp_path_ = dos::Join(dir_, temp_name_);
    err = dos::Create_Exclusive(temp_path_, 0666, out_);
  }
  if (err) return Fail("create", temp_name_, err);
  // Set only after the create has succeeded, so Abandon never unlinks a file this object did not
  // make.
  active_ = true;

  // A file made for the first time keeps the mode it was created with.
  if (int e = dos::Copy_Mode_And_Owner(target_, out_); e != 0 && e != ENOENT)
    return Fail("set the permissions of", temp_name_, e);
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  used_ = 0;
  written_ = 0;
  return {};
}

FileError Replacement::Put(const void* data, std::size_t n) {
  if (int e = dos::Write_At(out_, written_, data, n)) return Fail("write", temp_name_, e);
  written_ += static_cast<int64_t>(n);
  // With full 1 MB buffers, every second flush reaches the 2 MB step.
  if (durability_ == Durability::kSynced && written_ - sent_ >= kWritebackStep) {
    dos::Start_Writeback(out_, sent_, written_ - sent_);
    sent_ = written_;
  }
  return {};
}

FileError Replacement::Flush() {
  if (used_ == 0) return {};
  if (FileError e = Put(buffer_.get(), used_)) return e;
  used_ = 0;
  return {};
}

FileError Replacement::Write(const void* data, std::size_t n) {
  if (!active_) return File_Failure("write", temp_name_, EBADF);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // Only with an empty buffer, or these bytes would land ahead of those still waiting. With 100
    // bytes held, a 3 MB write first fills the buffer with 1,048,476 bytes, and the rest goes
    // straight through.
    if (used_ == 0 && n >= kBufferSize) return Put(p, n);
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

FileError Replacement::Commit(const std::function<FileError()>& before_rename) {
  if (!active_) return File_Failure("write", temp_name_, EBADF);
  if (FileError e = Flush()) return e;
  const bool synced = durability_ == Durability::kSynced;
  if (synced) {
    if (int e = dos::Sync(out_)) return Fail("flush to disk", temp_name_, e);
  }
  // Closed before the rename because close can still report a failed write, while the old file is
  // in place.
  if (int e = out_.Close()) return Fail("close", temp_name_, e);
  if (before_rename) {
    if (FileError e = before_rename()) {
      Abandon();
      if (e.Outcome.empty()) e.Outcome = Unchanged(name_);
      return e;
    }
  }
  if (int e = dos::Rename(temp_path_, target_))
    return Fail("rename " + temp_name_ + " to", name_, e);
  active_ = false;
  replaced_ = true;
  // The new file is in place from here on; only its durability is in doubt.
  if (!synced) return {};
  // Not reported through Fail, whose outcome would say the file is unchanged.
  if (int e = dos::Sync_Directory(dir_)) {
    FileError err = File_Failure("flush the folder of", name_, e);
    err.Outcome = "The new " + name_ + " is in place but may not be on disk yet.";
    return err;
  }
  return {};
}

void Replacement::Abandon() {
  if (!active_) return;
  active_ = false;
  out_.Close();
  dos::Remove(temp_path_);
  used_ = 0;
}
