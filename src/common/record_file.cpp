#include "common/record_file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/locks.h"

namespace dos = platform::dos;

namespace {
constexpr int64_t kOldWindow = 1 << 20;  // bytes of the old file compared at a time
// Unchanged bytes between two changed runs shorter than this are written
// again with them: one write instead of many small ones.
constexpr int64_t kBridge = 256 << 10;
}  // namespace

// ---- The new content of a rebuild ----

RebuildOutput::RebuildOutput(RecordFileBase& file, int64_t old_length)
    : file_(file), size_(file.size_), old_length_(old_length) {}

FileError RebuildOutput::Slot(const char* bytes, std::size_t n) {
  const int64_t at = length_;
  length_ += static_cast<int64_t>(n);
  // The old bytes at the same place, a window at a time.
  bool same = false;
  const char* old = nullptr;
  std::size_t old_n = 0;
  if (at < old_length_ && at + static_cast<int64_t>(n) > old_length_) {
    // The new content runs past the old end: compare what there is.
    old_.resize(static_cast<std::size_t>(old_length_ - at));
    old_at_ = at;
    std::size_t got = 0;
    if (int e = dos::Read_At(file_.file_, at, old_.data(), old_.size(), got))
      return file_.Failure("read", e);
    old_.resize(got);
    old = old_.data();
    old_n = got;
  } else if (at + static_cast<int64_t>(n) <= old_length_) {
    if (at < old_at_ ||
        at + static_cast<int64_t>(n) > old_at_ + static_cast<int64_t>(old_.size())) {
      old_at_ = at;
      std::size_t want = static_cast<std::size_t>(std::min(kOldWindow, old_length_ - at));
      want = std::max(want, n);
      old_.resize(want);
      std::size_t got = 0;
      if (int e = dos::Read_At(file_.file_, at, old_.data(), want, got))
        return file_.Failure("read", e);
      old_.resize(got);
      if (got < n) return file_.Failure("read", EIO);
    }
    old = old_.data() + (at - old_at_);
    old_n = n;
    same = std::memcmp(old, bytes, n) == 0;
  }
  const bool follows =
      !changed_.empty() &&
      changed_.back().Offset + static_cast<int64_t>(changed_.back().Bytes.size()) == at;
  if (same) {
    // Kept only while it may still bridge to a later change.
    if (follows &&
        at + static_cast<int64_t>(n) -
                (changed_.back().Offset + static_cast<int64_t>(changed_.back().Changed_End)) <=
            kBridge)
      Keep(bytes, n, old, old_n);
    return {};
  }
  if (!follows) {
    Trim_Last();
    changed_.push_back(Changed{at, {}, 0, {}});
    // Room for the rest of the file at once (only what is written is ever
    // touched): growing it step by step would copy it and fault its pages in
    // again and again. A later run gets a little.
    const int64_t rest = std::max<int64_t>(old_length_ - at, 0) + size_;
    changed_.back().Bytes.reserve(
        static_cast<std::size_t>(changed_.size() == 1 ? rest : std::min<int64_t>(rest, 1 << 20)));
    changed_.back().Old.reserve(static_cast<std::size_t>(
        (changed_.size() == 1 ? rest : std::min<int64_t>(rest, 1 << 20)) / size_ + 1));
  }
  Keep(bytes, n, old, old_n);
  changed_.back().Changed_End = changed_.back().Bytes.size();
  return {};
}

void RebuildOutput::Keep(const char* bytes, std::size_t n, const char* old, std::size_t old_n) {
  Changed& c = changed_.back();
  c.Bytes.insert(c.Bytes.end(), bytes, bytes + n);
  c.Old.push_back(old_n > 0 ? Hash_Bytes(old, old_n) : Hash_Bytes("", 0));
}

void RebuildOutput::Trim_Last() {
  if (changed_.empty()) return;
  Changed& c = changed_.back();
  c.Bytes.resize(c.Changed_End);
  c.Old.resize((c.Changed_End + static_cast<std::size_t>(size_) - 1) /
               static_cast<std::size_t>(size_));
}

FileError RebuildOutput::Still_As_Read() {
  std::vector<char> buf;
  for (const Changed& c : changed_) {
    const int64_t end = std::min(c.Offset + static_cast<int64_t>(c.Bytes.size()), old_length_);
    if (end <= c.Offset) continue;
    buf.resize(static_cast<std::size_t>(end - c.Offset));
    std::size_t got = 0;
    if (int e = dos::Read_At(file_.file_, c.Offset, buf.data(), buf.size(), got))
      return file_.Failure("read", e);
    if (got < buf.size()) return file_.Changed_Meanwhile();
    for (std::size_t k = 0, at = 0; at < buf.size(); ++k, at += static_cast<std::size_t>(size_)) {
      std::size_t n = std::min(buf.size() - at, static_cast<std::size_t>(size_));
      if (Hash_Bytes(buf.data() + at, n) != c.Old[k]) return file_.Changed_Meanwhile();
    }
  }
  return {};
}

FileError RebuildOutput::Write(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  const std::size_t size = static_cast<std::size_t>(size_);
  while (n > 0) {
    if (partial_.empty() && n >= size) {
      if (FileError e = Slot(p, size)) return e;
      p += size;
      n -= size;
      continue;
    }
    std::size_t take = std::min(n, size - partial_.size());
    partial_.insert(partial_.end(), p, p + take);
    p += take;
    n -= take;
    if (partial_.size() == size) {
      FileError e = Slot(partial_.data(), size);
      partial_.clear();
      if (e) return e;
    }
  }
  return {};
}

FileError RebuildOutput::Finish() {
  FileError e;
  if (!partial_.empty()) e = Slot(partial_.data(), partial_.size());
  partial_.clear();
  Trim_Last();
  return e;
}

// ---- Opening and closing ----

FileError RecordFileBase::Failure(std::string_view operation, int code) const {
  return File_Failure(operation, names_.Data, code);
}

FileError RecordFileBase::Read_Only_Error(std::string_view operation) const {
  FileError e = Failure(operation, EACCES);
  e.Reason = "The file is read-only";
  e.Outcome = std::string(names_.Data) + " is unchanged.";
  return e;
}

FileError RecordFileBase::In_Use(std::string_view operation) const {
  FileError e = Failure(operation, EAGAIN);
  e.Reason = "The file is in use by another program";
  e.Outcome = std::string(names_.Data) + " is unchanged; try again.";
  return e;
}

std::string RecordFileBase::Journal_Path() const {
  // Beside the file itself, where a link to it points.
  std::string entry = dos::Find_Entry(names_.Data);
  std::string target = entry.empty() ? std::string(names_.Data) : entry;
  if (!entry.empty()) (void)dos::Follow_Links(entry, target);
  return dos::Join(dos::Directory_Of(target), dos::Upper_Name(names_.Journal));
}

FileError RecordFileBase::Open() {
  pos_ = 0;
  read_only_ = false;
  locked_ = false;
  int e = dos::Open_Shared(names_.Data, file_);
  if (e == EACCES || e == EROFS || e == EPERM) {
    // Browsing and listing need no more than reading.
    if (dos::Open_For_Reading(names_.Data, file_) == 0) {
      read_only_ = true;
      e = 0;
    }
  }
  if (e) return Failure("open", e);
  if (FileError r = Recover()) {
    file_.Close();
    return r;
  }
  return {};
}

FileError RecordFileBase::Recover() {
  const std::string path = Journal_Path();
  JournalState state = Journal_State(path);
  if (state == JournalState::None || state == JournalState::Foreign) return {};
  const std::string journal = dos::Upper_Name(names_.Journal);
  if (read_only_) {
    FileError e = Failure("open", EACCES);
    e.Reason =
        "A rebuild cut short must be put back from " + journal + ", and the file is read-only";
    e.Outcome = "Nothing was changed.";
    return e;
  }
  // Nobody may read the file half rebuilt, nor write it while it is put back.
  if (FileError e = Lock_Range("open", dos::Lock_Kind::Exclusive, 0, 0)) return e;
  bool declined = false;
  FileError e = Roll_Back(
      file_, path, {names_.Data, journal}, true,
      [&] {
        const JournalPrompts& p = Journal_Prompts();
        return p.Ask && p.Ask(Overwrite_Question(names_.Data, journal));
      },
      declined);
  (void)dos::Unlock(file_);
  if (e) {
    e.Outcome = "It will be put back at the next open.";
    return e;
  }
  if (declined) {
    FileError d = Failure("open", ECANCELED);
    d.Reason = "A rebuild cut short waits in " + journal;
    d.Outcome = "Nothing was changed; " + journal + " is kept.";
    return d;
  }
  if (state == JournalState::Whole) {
    const JournalPrompts& p = Journal_Prompts();
    if (p.Tell) p.Tell(Rolled_Back_Notice(names_.Data, journal));
  }
  return {};
}

FileError RecordFileBase::Create() {
  pos_ = 0;
  read_only_ = false;
  locked_ = false;
  if (int e = dos::Create(names_.Data, file_)) {
    FileError err = Failure("create", e);
    if (e == EEXIST || e == ENOENT)
      err.Reason = "A link of that name points to a file that is not there";
    return err;
  }
  return {};
}

FileError RecordFileBase::Close() {
  pos_ = 0;
  locked_ = false;
  if (int e = file_.Close()) return Failure("close", e);
  return {};
}

// ---- Locks ----

FileError RecordFileBase::Lock_Range(std::string_view operation, dos::Lock_Kind kind, int64_t start,
                                     int64_t length) {
  int e = dos::Lock(file_, kind, start, length, Lock_Wait());
  if (e == EAGAIN) return In_Use(operation);
  if (e) return Failure(operation, e);
  return {};
}

FileError RecordFileBase::Lock_Shared(std::string_view operation) {
  if (!file_.Is_Open()) return Failure(operation, EBADF);
  if (FileError e = Lock_Range(operation, dos::Lock_Kind::Shared, 0, 0)) return e;
  locked_ = true;
  return {};
}

void RecordFileBase::Unlock() {
  if (file_.Is_Open()) (void)dos::Unlock(file_);
  locked_ = false;
}

// ---- Reading and writing records ----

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

// Writes one record at pos_ in a file of `length` bytes; the caller holds
// the lock.
FileError RecordFileBase::Put_Record(const void* in, int64_t length) {
  std::vector<char> out(static_cast<const char*>(in), static_cast<const char*>(in) + size_);
  // Appending over a last record cut short would destroy its bytes: they move
  // on behind the new record instead, in the same write.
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

FileError RecordFileBase::Write_Record(const void* in) {
  if (!file_.Is_Open()) return Failure("write", EBADF);
  if (read_only_) return Read_Only_Error("write");
  // The record's bytes, and past the end everything after them: a node
  // appending at the same moment waits for us or we for it.
  int64_t length = 0;
  if (int e = dos::Length(file_, length)) return Failure("read the length of", e);
  const bool append = pos_ + size_ > length;
  const int64_t start = pos_;
  if (FileError e = Lock_Range("write", dos::Lock_Kind::Exclusive, start, append ? 0 : size_))
    return e;
  FileError e;
  if (int err = dos::Length(file_, length))
    e = Failure("read the length of", err);
  else
    e = Put_Record(in, length);
  (void)dos::Unlock(file_, start, append ? 0 : size_);
  return e;
}

FileError RecordFileBase::Write_Checked(int64_t record, const void* shown, const void* edited,
                                        ByteRange bytes, bool force, Check& check, void* now) {
  check = Check::Gone;
  if (!file_.Is_Open()) return Failure("write", EBADF);
  if (read_only_) return Read_Only_Error("write");
  const int64_t at = record * size_;
  if (FileError e = Lock_Range("write", dos::Lock_Kind::Exclusive, at, size_)) return e;
  auto done = [&](FileError e) {
    (void)dos::Unlock(file_, at, size_);
    return e;
  };
  // Never past the end of a file that shrank: that would leave a record of
  // zeros between.
  if (record >= Record_Count()) return done({});
  std::vector<char> disk(static_cast<std::size_t>(size_));
  if (FileError e = Read_Records_At(record, disk.data(), 1)) {
    // Cut short between the count and the read.
    return done(record >= Record_Count() ? FileError{} : e);
  }
  std::memcpy(now, disk.data(), disk.size());
  if (!force && std::memcmp(disk.data(), shown, disk.size()) != 0) {
    check = Check::Changed;
    return done({});
  }
  // Only the operator's bytes; the rest stays what is on disk now.
  std::memcpy(disk.data() + bytes.From, static_cast<const char*>(edited) + bytes.From,
              bytes.To - bytes.From);
  if (int e = dos::Write_At(file_, at + static_cast<int64_t>(bytes.From), disk.data() + bytes.From,
                            bytes.To - bytes.From))
    return done(Failure("write", e));
  std::memcpy(now, disk.data(), disk.size());
  check = Check::Written;
  pos_ = at + size_;
  return done({});
}

FileError RecordFileBase::Append_Record(const void* in, int64_t& at) {
  if (!file_.Is_Open()) return Failure("write", EBADF);
  if (read_only_) return Read_Only_Error("write");
  // Everything from the last whole record on: the end found under the lock
  // is the end another appender that locks cannot move.
  int64_t length = 0;
  if (int e = dos::Length(file_, length)) return Failure("read the length of", e);
  const int64_t from = length - length % size_;
  if (FileError e = Lock_Range("write", dos::Lock_Kind::Exclusive, from, 0)) return e;
  FileError e;
  if (int err = dos::Length(file_, length)) {
    e = Failure("read the length of", err);
  } else {
    at = length / size_;
    pos_ = at * size_;
    e = Put_Record(in, length);
  }
  (void)dos::Unlock(file_, from, 0);
  return e;
}

// ---- Rebuilding ----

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
  if (read_only_) return Read_Only_Error("rebuild");
  const bool had_lock = locked_;
  if (!locked_) {
    if (FileError e = Lock_Shared("rebuild")) return e;
  }
  FileError e;
  {
    dos::Version version;
    e = Current_Version(version);
    // The caller read the file before: what it read must still be what is there.
    if (!e && since && !(*since == version)) e = Changed_Meanwhile();
    if (!e) {
      const int64_t count = version.Length / size_;
      const int64_t tail = version.Length % size_;
      RebuildOutput out(*this, version.Length);
      e = fill(out, count);
      if (!e && tail > 0) {
        // A last record cut short is not ours to drop: it goes along unchanged.
        auto bytes = std::make_unique<char[]>(static_cast<std::size_t>(tail));
        std::size_t got = 0;
        if (int err = dos::Read_At(file_, count * size_, bytes.get(),
                                   static_cast<std::size_t>(tail), got))
          e = Failure("read", err);
        else
          e = out.Write(bytes.get(), got);
      }
      if (!e) e = out.Finish();
      if (!e) e = Commit(out, version);
    }
  }
  if (e && e.Outcome.empty()) e.Outcome = std::string(names_.Data) + " is unchanged.";
  // The caller's shared lock stays; the exclusive one of the commit goes back to it.
  if (had_lock)
    (void)dos::Lock(file_, dos::Lock_Kind::Shared, 0, 0);
  else
    Unlock();
  pos_ = 0;
  return e;
}

// The write phase, kept short: everything to write is known. Journal the
// bytes that will change and flush it, write the new ones front to back,
// cut the file to its new length, flush; then the journal goes.
FileError RecordFileBase::Commit(RebuildOutput& out, const dos::Version& version) {
  const int64_t new_length = out.length_;
  if (out.changed_.empty() && new_length == version.Length) return {};  // nothing to change

  JournalPlan plan;
  plan.Record_Size = size_;
  plan.Old_Length = version.Length;
  plan.New_Length = new_length;
  for (const RebuildOutput::Changed& c : out.changed_) {
    const int64_t n = static_cast<int64_t>(c.Bytes.size());
    Add_Segment(plan, c.Offset, std::max<int64_t>(0, std::min(n, version.Length - c.Offset)),
                c.Bytes.data(), n);
  }
  if (new_length < version.Length)
    Add_Segment(plan, new_length, version.Length - new_length, nullptr, 0);

  // No game node that locks may read or write from here on; one that does
  // not lock must not have written since the file was read.
  if (FileError e = Lock_Range("rebuild", dos::Lock_Kind::Exclusive, 0, 0)) return e;
  dos::Version now;
  if (int err = dos::Version_Of(file_, now)) return Failure("read the length of", err);
  if (!(now == version)) return Changed_Meanwhile();
  // The same length and time may hide a write within the clock's last tick.
  if (FileError e = out.Still_As_Read()) return e;

  const std::string path = Journal_Path();
  const std::string journal = dos::Upper_Name(names_.Journal);
  // A write the OS will refuse part-way (a file-size limit) is found now,
  // before anything is written: putting back would be refused as well.
  int64_t journal_bytes = 0;
  for (const JournalSegment& s : plan.Segments) journal_bytes += s.Old_Length;
  if (dos::Beyond_Size_Limit(std::max({version.Length, new_length, journal_bytes})))
    return Failure("rebuild", EFBIG);
  if (FileError e = Write_Journal(file_, path, {names_.Data, journal}, plan)) {
    if (e.Code == EEXIST) e.Reason = "A file of that name is in the way";
    return e;
  }

  auto put_back = [&](FileError e) {
    bool declined = false;
    if (FileError r = Roll_Back(file_, path, {names_.Data, journal}, false, {}, declined))
      e.Outcome = std::string(names_.Data) + " will be put back from " + journal +
                  " when it is next opened.";
    else
      e.Outcome = std::string(names_.Data) + " is unchanged.";
    return e;
  };
  for (const RebuildOutput::Changed& c : out.changed_) {
    if (int err = dos::Write_At(file_, c.Offset, c.Bytes.data(), c.Bytes.size()))
      return put_back(Failure("write", err));
  }
  if (new_length < version.Length) {
    if (int err = dos::Truncate(file_, new_length)) return put_back(Failure("write", err));
  }
  if (int err = dos::Sync(file_)) return put_back(Failure("flush to disk", err));
  // The commit: once the journal is gone, the new content is the file.
  if (int err = dos::Remove(path)) return put_back(File_Failure("remove", journal, err));
  if (int err = dos::Sync_Directory(dos::Directory_Of(path))) {
    FileError e = File_Failure("flush the folder of", names_.Data, err);
    e.Outcome = "The new " + std::string(names_.Data) + " is in place but may not be on disk yet.";
    return e;
  }
  return {};
}
