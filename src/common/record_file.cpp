#include "common/record_file.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace dos = platform::dos;

FileError RecordFileBase::Failure(std::string_view operation, int code) const {
  return File_Failure(operation, names_.Data, code);
}

FileError RecordFileBase::Open() {
  pos_ = 0;
  if (int e = dos::Open_Shared(names_.Data, file_)) return Failure("open", e);
  return {};
}

FileError RecordFileBase::Create() {
  pos_ = 0;
  if (int e = dos::Create(names_.Data, file_)) return Failure("create", e);
  return {};
}

FileError RecordFileBase::Close() {
  pos_ = 0;
  if (int e = file_.Close()) return Failure("close", e);
  return {};
}

int64_t RecordFileBase::Record_Count() {
  int64_t length = 0;
  if (!file_.Is_Open() || dos::Length(file_, length) != 0) return 0;
  return length / size_;
}

int64_t RecordFileBase::Partial_Bytes() {
  int64_t length = 0;
  if (!file_.Is_Open() || dos::Length(file_, length) != 0) return 0;
  return length % size_;
}

bool RecordFileBase::End_Of_File() {
  return pos_ >= Record_Count() * size_;
}

FileError RecordFileBase::Seek(int64_t record) {
  if (!file_.Is_Open()) return Failure("seek in", EBADF);
  if (record < 0) return Failure("seek in", EINVAL);
  pos_ = record * size_;
  return {};
}

FileError RecordFileBase::Read_Records_At(int64_t first, void* out, std::size_t n) {
  if (!file_.Is_Open()) return Failure("read", EBADF);
  std::size_t want = n * static_cast<std::size_t>(size_);
  std::size_t got = 0;
  if (int e = dos::Read_At(file_, first * size_, out, want, got)) return Failure("read", e);
  if (got < want) {
    FileError err = Failure("read", EIO);
    err.Reason = "The file ended before the record did";
    return err;
  }
  return {};
}

FileError RecordFileBase::Read_Records(void* out, std::size_t max, std::size_t& got) {
  got = 0;
  if (!file_.Is_Open()) return Failure("read", EBADF);
  int64_t whole = Record_Count() * size_;
  if (pos_ >= whole) return {};
  std::size_t n = static_cast<std::size_t>(
      std::min<int64_t>((whole - pos_) / size_, static_cast<int64_t>(max)));
  if (FileError e = Read_Records_At(pos_ / size_, out, n)) return e;
  got = n;
  pos_ += static_cast<int64_t>(n) * size_;
  return {};
}

FileError RecordFileBase::Read_Record(void* out) {
  if (FileError e = Read_Records_At(pos_ / size_, out, 1)) return e;
  pos_ += size_;
  return {};
}

FileError RecordFileBase::Write_Record(const void* in) {
  if (!file_.Is_Open()) return Failure("write", EBADF);
  std::vector<char> out(static_cast<const char*>(in), static_cast<const char*>(in) + size_);
  // Appending over a last record cut short would destroy its bytes: they move
  // on behind the new record instead, in the same write.
  int64_t length = 0;
  if (int e = dos::Length(file_, length)) return Failure("read the length of", e);
  int64_t tail = length % size_;
  if (tail > 0 && pos_ == length - tail) {
    std::vector<char> bytes(static_cast<std::size_t>(tail));
    std::size_t got = 0;
    if (int e = dos::Read_At(file_, pos_, bytes.data(), bytes.size(), got))
      return Failure("read", e);
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
  }
  if (int e = dos::Write_At(file_, pos_, out.data(), out.size())) {
    FileError err = Failure("write", e);
    if (pos_ + static_cast<int64_t>(out.size()) > length) {
      // An append the OS stopped part-way (a full disk, a size limit) must
      // not leave a piece of the new record behind, nor the bytes of a
      // record cut short overwritten by one: the file goes back to what it was.
      bool restored = dos::Truncate(file_, length) == 0;
      if (restored && out.size() > static_cast<std::size_t>(size_))
        restored = dos::Write_At(file_, pos_, out.data() + size_, out.size() - size_) == 0;
      err.Outcome =
          restored ? Unchanged(names_.Data)
                   : "The end of " + std::string(names_.Data) + " may hold part of the new record.";
    }
    return err;
  }
  pos_ += size_;
  return {};
}

FileError RecordFileBase::Changed_Meanwhile() const {
  FileError changed = Failure("rebuild", EAGAIN);
  changed.Reason = "Another program changed the file meanwhile";
  changed.Outcome = std::string(names_.Data) + " was not rebuilt; try again.";
  return changed;
}

FileError RecordFileBase::Current_Version(dos::Version& version) {
  if (!file_.Is_Open()) return Failure("read the length of", EBADF);
  if (int e = dos::Version_Of(file_, version)) return Failure("read the length of", e);
  return {};
}

FileError RecordFileBase::Rebuild(const Fill& fill, std::optional<dos::Version> since) {
  if (!file_.Is_Open()) return Failure("rebuild", EBADF);
  dos::Version version;
  if (FileError e = Current_Version(version)) return e;
  int64_t length = version.Length;
  int64_t count = length / size_;
  int64_t tail = length % size_;

  // The caller read the file before: what it read must still be what is there.
  if (since && !(*since == version)) return Changed_Meanwhile();
  Replacement out;
  if (FileError e = out.Begin(names_.Data, names_.Temp)) return e;
  FileError e = fill(out, count);
  if (!e && tail > 0) {
    // A last record cut short is not ours to drop: it goes along unchanged.
    auto bytes = std::make_unique<char[]>(static_cast<std::size_t>(tail));
    std::size_t got = 0;
    if (int err =
            dos::Read_At(file_, count * size_, bytes.get(), static_cast<std::size_t>(tail), got))
      e = Failure("read", err);
    else
      e = out.Write(bytes.get(), got);
  }
  if (e) {
    out.Abandon();
    if (e.Outcome.empty()) e.Outcome = Unchanged(names_.Data);
    return e;
  }
  // A game node that wrote to the file while it was copied (a player's new
  // score, an appended puzzle) would lose its record to the rename.
  auto unchanged = [&]() -> FileError {
    dos::Version now;
    if (int err = dos::Version_Of(file_, now)) return Failure("read the length of", err);
    if (now == version) return {};
    return Changed_Meanwhile();
  };
  if (FileError c = out.Commit(unchanged)) {
    // Still open on the old file when the rename never happened.
    if (!out.Replaced()) return c;
    file_.Close();
    (void)Open();
    return c;
  }
  file_.Close();
  if (FileError o = Open()) {
    o.Outcome = "The file was rebuilt but could not be opened again.";
    return o;
  }
  return {};
}
