#include "common/record_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/change_log.h"
#include "common/locks.h"

namespace dos = platform::dos;

namespace {
constexpr int64_t kOldWindow = 1 << 20;  // bytes of the old file compared at a time
// Unchanged bytes between two changed runs shorter than this are written
// again with them: one write instead of many small ones.
constexpr int64_t kBridge = 256 << 10;
// A mapped file up to this long is compared with its journal through the
// mapping.
constexpr int64_t kCompareMapped = 16 << 20;
// The new bytes go to the file this many at a time.
constexpr int64_t kPutBuffer = 1 << 20;

// Bytes [from, from + n) of the file into `out`, as many as it holds
// (fewer at its end): 0 or the errno of the read.
int Bytes_At(dos::File& file, int64_t from, int64_t n, std::vector<char>& out) {
  out.resize(static_cast<std::size_t>(std::max<int64_t>(0, n)));
  std::size_t got = 0;
  const int e = out.empty() ? 0 : dos::Read_At(file, from, out.data(), out.size(), got);
  out.resize(e ? 0 : got);
  return e;
}
}  // namespace

// ---- The new content of a rebuild ----

RebuildOutput::RebuildOutput(RecordFileBase& file, int64_t old_length)
    : file_(file), size_(file.size_), old_length_(old_length) {
  // Room for a hash of every piece of a file as long as this one, taken
  // once (only what is used is ever touched): grown by doubling, old and
  // new copies together would be several times as much at the peak.
  pieces_.reserve(static_cast<std::size_t>(old_length / kJournalPiece + 64));
  journal_path_ = Journal_Path(file.names_);
  journal_name_ = dos::Upper_Name(file.names_.Journal);
  draft_.emplace(journal_path_, RollbackNames{file.names_.Data, journal_name_});
}

// Whole slots (or the last one, cut short).
FileError RebuildOutput::Slots(const char* bytes, std::size_t n) {
  const int64_t at = length_;
  length_ += static_cast<int64_t>(n);
  return put_ ? Put_Run(at, bytes, n) : Plan_Slots(at, bytes, n);
}

// The hashes of the new bytes of [at, at + n), split where the journal
// splits them: at multiples of a piece.
void RebuildOutput::Hash_Pieces(int64_t at, const char* bytes, std::size_t n) {
  while (n > 0) {
    const int64_t piece_end = (at / kJournalPiece + 1) * kJournalPiece;
    const std::size_t take = static_cast<std::size_t>(std::min<int64_t>(piece_end - at, n));
    piece_.Add(bytes, take);
    at += static_cast<int64_t>(take);
    bytes += take;
    n -= take;
    if (at == piece_end) {
      const uint64_t h = piece_.Value();
      piece_ = Hasher();
      if (!put_) {
        pieces_.push_back(h);
      } else if (next_piece_ >= pieces_.size() || pieces_[next_piece_++] != h) {
        differs_ = true;
      }
    }
  }
}

// The whole old file into the journal, handed to its writer a few
// megabytes at a time (the records held stay as they are until the seal).
FileError RebuildOutput::Start_Whole() {
  whole_ = true;
  constexpr int64_t kHand = 2 << 20;
  for (int64_t at = 0; at < held_length_; at += kHand) {
    const std::size_t n = static_cast<std::size_t>(std::min(kHand, held_length_ - at));
    if (FileError e = draft_->Add(held_ + at, n, true)) return e;
  }
  return {};
}

// Compares each slot with the old bytes at the same place (read a window
// at a time) and hands on runs of slots alike in that, so that hashing
// goes a run at a time, not a record at a time.
FileError RebuildOutput::Plan_Slots(int64_t at, const char* bytes, std::size_t n) {
  if (report_) Count(at, bytes, n);
  if (whole_) {
    // All taken for changed, their old bytes in the journal already.
    Plan_Run(at, bytes, n, nullptr, 0, false);
    return draft_->Failure();
  }
  const std::size_t size = static_cast<std::size_t>(size_);
  int64_t run_at = at;
  const char* run_bytes = bytes;
  const char* run_old = nullptr;
  std::size_t run_n = 0, run_old_n = 0;
  bool run_same = false;
  auto flush = [&] {
    if (run_n > 0) Plan_Run(run_at, run_bytes, run_n, run_old, run_old_n, run_same);
    run_n = 0;
  };
  for (std::size_t k = 0; k < n; k += size) {
    const std::size_t m = std::min(size, n - k);
    const int64_t a = at + static_cast<int64_t>(k);
    bool same = false;
    const char* old = nullptr;
    std::size_t old_n = 0;
    if (a < old_length_ && a + static_cast<int64_t>(m) > old_length_) {
      // The new content runs past the old end: compare what there is.
      flush();
      old_.resize(static_cast<std::size_t>(old_length_ - a));
      old_at_ = a;
      std::size_t got = 0;
      if (int e = dos::Read_At(file_.file_, a, old_.data(), old_.size(), got))
        return file_.Failure("read", e);
      old_.resize(got);
      old = old_.data();
      old_n = got;
    } else if (a + static_cast<int64_t>(m) <= held_length_) {
      old = held_ + a;
      old_n = m;
      same = std::memcmp(old, bytes + k, m) == 0;
    } else if (a + static_cast<int64_t>(m) <= old_length_) {
      if (a < old_at_ ||
          a + static_cast<int64_t>(m) > old_at_ + static_cast<int64_t>(old_.size())) {
        flush();
        old_at_ = a;
        std::size_t want = static_cast<std::size_t>(std::min(kOldWindow, old_length_ - a));
        want = std::max(want, m);
        old_.resize(want);
        std::size_t got = 0;
        if (int e = dos::Read_At(file_.file_, a, old_.data(), want, got))
          return file_.Failure("read", e);
        old_.resize(got);
        if (got < m) return file_.Failure("read", EIO);
      }
      old = old_.data() + (a - old_at_);
      old_n = m;
      same = std::memcmp(old, bytes + k, m) == 0;
    }
    const bool goes_on = run_n > 0 && same == run_same &&
                         (old_n == 0 || (run_old_n == run_n && old == run_old + run_n));
    if (!goes_on) {
      flush();
      run_at = a;
      run_bytes = bytes + k;
      run_old = old;
      run_old_n = 0;
      run_same = same;
    }
    run_n += m;
    run_old_n += old_n;
  }
  flush();
  return draft_->Failure();
}

// The whole slots of [at, at + n) that differ from the old bytes there,
// counted (and numbered) for the report. Compared on their own: a whole
// file's rebuild takes every slot for changed without a look.
void RebuildOutput::Count(int64_t at, const char* bytes, std::size_t n) {
  const std::size_t size = static_cast<std::size_t>(size_);
  for (std::size_t k = 0; k + size <= n; k += size) {
    const int64_t a = at + static_cast<int64_t>(k);
    bool same = false;
    if (a + size_ <= held_length_) {
      same = std::memcmp(held_ + a, bytes + k, size) == 0;
    } else if (a + size_ <= old_length_) {
      // A window of the old file at a time.
      if (a < count_at_ || a + size_ > count_at_ + static_cast<int64_t>(count_old_.size())) {
        count_at_ = a;
        if (Bytes_At(file_.file_, a, std::min(kOldWindow, old_length_ - a), count_old_) != 0)
          count_old_.clear();
      }
      same = a + size_ <= count_at_ + static_cast<int64_t>(count_old_.size()) &&
             std::memcmp(count_old_.data() + (a - count_at_), bytes + k, size) == 0;
    }
    if (same) continue;
    ++report_->Changed;
    if (report_->Each) report_->Each(a / size_, bytes + k);
  }
}

// Slots [at, at + n), all changed or all the same as the old ones (old).
void RebuildOutput::Plan_Run(int64_t at, const char* bytes, std::size_t n, const char* old,
                             std::size_t old_n, bool same) {
  const bool follows = !changed_.empty() && changed_.back().Offset + changed_.back().Length == at;
  if (same) {
    // Kept only while they may still bridge to a later change: each slot
    // ending within kBridge of the last changed one.
    if (!follows) return;
    const int64_t limit = changed_.back().Offset + changed_.back().Changed_End + kBridge;
    int64_t keep = static_cast<int64_t>(n);
    if (at + keep > limit) keep = std::max<int64_t>(0, (limit - at) / size_ * size_);
    if (keep == 0) return;
    n = static_cast<std::size_t>(keep);
    old_n = std::min(old_n, n);
  } else if (!follows) {
    Trim_Last();
    changed_.push_back(Changed{at, 0, 0});
    piece_ = Hasher();
  }
  Changed& c = changed_.back();
  c.Length += static_cast<int64_t>(n);
  Hash_Pieces(at, bytes, n);
  if (old_n > 0 && !dry_) {
    const bool held = old >= held_ && old < held_ + held_length_;
    (void)draft_->Add(old, old_n, held);  // a failure is the plan's at its end
  }
  if (!same) {
    // Where the run ends unless a later change bridges to it.
    c.Changed_End = c.Length;
    pieces_at_end_ = pieces_.size();
    piece_at_end_ = piece_;
    draft_at_end_ = draft_->Size();
  }
}

// Ends the last run at its last changed slot.
void RebuildOutput::Trim_Last() {
  if (changed_.empty()) return;
  Changed& c = changed_.back();
  c.Length = c.Changed_End;
  draft_->Rewind(draft_at_end_);
  pieces_.resize(pieces_at_end_);
  if (piece_at_end_.Bytes() > 0) pieces_.push_back(piece_at_end_.Value());
}

void RebuildOutput::Start_Put() {
  put_ = true;
  length_ = 0;
  partial_.clear();
  old_ = std::vector<char>();
  segment_ = 0;
  next_piece_ = 0;
  differs_ = false;
  piece_ = Hasher();
  if (draft_) put_buf_ = draft_->Take_Buffer();
  put_buf_.reserve(static_cast<std::size_t>(2 * kPutBuffer));
  put_writer_.emplace(file_.file_);
}

// Writes what the buffer holds; unless `all`, only up to the last multiple
// of a piece, the rest kept for the next write: a run cut short between two
// writes must leave every piece either old or new.
FileError RebuildOutput::Flush_Put(bool all) {
  std::size_t n = put_buf_.size();
  if (!all) {
    const int64_t end = (put_at_ + static_cast<int64_t>(n)) / kJournalPiece * kJournalPiece;
    n = end > put_at_ ? static_cast<std::size_t>(end - put_at_) : 0;
  }
  if (n == 0) return {};
  if (int e = put_writer_->Failed()) return file_.Failure("write", e);
  // Written from another thread while the fill goes on; the rest starts
  // the next buffer.
  std::vector<char> next = put_writer_->Spare();
  if (next.capacity() == 0 && draft_) next = draft_->Take_Buffer();
  next.reserve(static_cast<std::size_t>(2 * kPutBuffer));
  next.assign(put_buf_.begin() + static_cast<std::ptrdiff_t>(n), put_buf_.end());
  put_buf_.resize(n);
  put_writer_->Write(put_at_, std::move(put_buf_));
  put_buf_ = std::move(next);
  put_at_ += static_cast<int64_t>(n);
  return {};
}

// The second run: the bytes of the changed runs go to the file, checked
// against the first run's hashes as they go.
FileError RebuildOutput::Put_Run(int64_t at, const char* bytes, std::size_t n) {
  while (n > 0) {
    while (segment_ < changed_.size() &&
           changed_[segment_].Offset + changed_[segment_].Length <= at) {
      ++segment_;
    }
    if (segment_ == changed_.size()) return {};
    const Changed& c = changed_[segment_];
    if (at < c.Offset) {
      // Unchanged: not written again.
      const std::size_t skip = static_cast<std::size_t>(std::min<int64_t>(c.Offset - at, n));
      at += static_cast<int64_t>(skip);
      bytes += skip;
      n -= skip;
      continue;
    }
    const int64_t end = c.Offset + c.Length;
    const std::size_t take = static_cast<std::size_t>(
        std::min<int64_t>({end - at, static_cast<int64_t>(n), kPutBuffer}));
    if (put_buf_.empty()) put_at_ = at;
    put_buf_.insert(put_buf_.end(), bytes, bytes + take);
    if (Put_Checked()) Hash_Pieces(at, bytes, take);
    at += static_cast<int64_t>(take);
    bytes += take;
    n -= take;
    if (at == end) {
      // The run's last piece may end short of a multiple.
      if (Put_Checked() && piece_.Bytes() > 0) {
        if (next_piece_ >= pieces_.size() || pieces_[next_piece_++] != piece_.Value())
          differs_ = true;
        piece_ = Hasher();
      }
      if (FileError e = Flush_Put(true)) return e;
    } else if (static_cast<int64_t>(put_buf_.size()) >= kPutBuffer) {
      if (FileError e = Flush_Put(false)) return e;
    }
  }
  return {};
}

FileError RebuildOutput::Write(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  const std::size_t size = static_cast<std::size_t>(size_);
  while (n > 0) {
    if (partial_.empty() && n >= size) {
      const std::size_t whole = n / size * size;
      if (FileError e = Slots(p, whole)) return e;
      p += whole;
      n -= whole;
      continue;
    }
    std::size_t take = std::min(n, size - partial_.size());
    partial_.insert(partial_.end(), p, p + take);
    p += take;
    n -= take;
    if (partial_.size() == size) {
      FileError e = Slots(partial_.data(), size);
      partial_.clear();
      if (e) return e;
    }
  }
  return {};
}

FileError RebuildOutput::Finish() {
  FileError e;
  if (!partial_.empty()) e = Slots(partial_.data(), partial_.size());
  partial_.clear();
  if (!put_) {
    Trim_Last();
    return e;
  }
  if (!e) e = Flush_Put(true);
  return e;
}

// ---- Opening and closing ----

FileError RecordFileBase::Failure(std::string_view operation, int code) const {
  return File_Failure(operation, names_.Data, code);
}

FileError RecordFileBase::Read_Only_Error(std::string_view operation) const {
  FileError e = Failure(operation, EACCES);
  e.Reason = "The file is read-only";
  e.Outcome = Unchanged(names_.Data);
  return e;
}

FileError RecordFileBase::In_Use(std::string_view operation) const {
  FileError e = Failure(operation, EAGAIN);
  e.Reason = "The file is in use by another program";
  e.In_Use = true;
  e.Outcome = Unchanged(names_.Data, "try again");
  return e;
}

std::string Journal_Path(const RecordFileNames& names) {
  std::string entry = dos::Find_Entry(names.Data);
  std::string target = entry.empty() ? std::string(names.Data) : entry;
  if (!entry.empty()) {
    // Beside the file a link points to; and never for a target that is not
    // a plain file (a link to /dev/zero would put it into /dev).
    if (dos::Follow_Links(entry, target) != 0) return {};
    if (!dos::Kind_Of_Entry(target, false).empty()) return {};
  }
  return dos::Join(dos::Directory_Of(target), dos::Upper_Name(names.Journal));
}

std::string Undo_Name(const RecordFileNames& names) {
  std::string name = dos::Upper_Name(names.Journal);
  const std::size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".UND";
}

std::string Undo_Path(const RecordFileNames& names) {
  const std::string journal = Journal_Path(names);
  if (journal.empty()) return {};
  return dos::Join(dos::Directory_Of(journal), Undo_Name(names));
}

UndoResult RecordFileBase::Undo() {
  UndoResult r;
  if (!file_.Is_Open()) {
    r.Error = Failure("undo the rebuild of", EBADF);
    return r;
  }
  if (read_only_) {
    r.Error = Read_Only_Error("undo the rebuild of");
    return r;
  }
  const std::string path = Journal_Path(names_);
  if (path.empty()) return r;
  // The locks a rebuild takes: shared while it reads, exclusive while it writes.
  if ((r.Error = Lock_Range("undo the rebuild of", dos::LockKind::Shared, 0, 0))) return r;
  if ((r.Error = Lock_Range("undo the rebuild of", dos::LockKind::Exclusive, 0, 0))) {
    Unlock();
    return r;
  }
  r = Undo_Rebuild(file_, Undo_Path(names_), path, {names_.Data, dos::Upper_Name(names_.Journal)},
                   Undo_Name(names_), size_);
  Unlock();
  pos_ = 0;
  return r;
}

namespace {
// The reason a data file that is not a plain file is refused with.
void Name_Not_Plain(FileError& e, std::string_view data) {
  if (e.Code != dos::kNot_A_Plain_File && e.Code != EISDIR) return;
  if (e.Code == dos::kNot_A_Plain_File) {
    std::string kind = dos::Kind_Of_Entry(dos::Find_Entry(data), true);
    e.Reason = "Not a plain file" + (kind.empty() ? std::string() : " (" + kind + ")");
  }
  e.Outcome = "Nothing was read or written.";
}
}  // namespace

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
  if (e) {
    FileError err = Failure("open", e);
    Name_Not_Plain(err, names_.Data);
    return err;
  }
  if (FileError r = Recover()) {
    file_.Close();
    return r;
  }
  return {};
}

// A journal found at an open. What the operator is told follows from what
// is there once the file is locked, not from what was seen before: the
// rebuild that wrote the journal may have finished meanwhile.
FileError RecordFileBase::Recover() {
  using Done = RollBackResult::Done;
  const std::string path = Journal_Path(names_);
  if (path.empty()) return {};
  const std::string journal = dos::Upper_Name(names_.Journal);
  const JournalPrompts& prompts = Journal_Prompts();
  auto tell_kept = [&](const JournalFinding& found) {
    if (prompts.Tell) prompts.Tell(Kept_Notice(names_.Data, journal, found));
  };
  const JournalFinding seen = Inspect_Journal(path, &file_, size_);
  switch (seen.State) {
    case JournalState::None:
      return {};
    case JournalState::Not_A_File:
    case JournalState::Foreign:
    case JournalState::Damaged:
    case JournalState::Misfit:
      // Never used, never removed: named, and the file read as it is. (A
      // rebuild refuses while the name is taken.)
      tell_kept(seen);
      return {};
    case JournalState::Torn:
      // The file was never touched. While another program holds the file
      // locked it is that program's rebuild, still planning: the file may
      // be read meanwhile, and the journal is its to remove.
      if (read_only_ ||
          dos::Lock(file_, dos::LockKind::Exclusive, 0, 0, std::chrono::milliseconds(0)) == EAGAIN)
        return {};
      break;
    case JournalState::Whole:
      if (read_only_) {
        FileError e = Failure("open", EACCES);
        e.Reason =
            "A rebuild cut short must be put back from " + journal + ", and the file is read-only";
        e.Outcome = "Nothing was changed.";
        return e;
      }
      break;
  }
  // Nobody may read the file half rebuilt, nor write it while it is put back.
  if (FileError e = Lock_Range("open", dos::LockKind::Exclusive, 0, 0)) return e;
  RollBackResult r = Roll_Back(file_, path, {names_.Data, journal}, size_, true, [&] {
    return prompts.Ask && prompts.Ask(Overwrite_Question(names_.Data, journal));
  });
  (void)dos::Unlock(file_);
  switch (r.What) {
    case Done::Nothing:
      return {};
    case Done::Torn_Removed:
      return {};  // (a folder not flushed: the journal may come back, and goes again)
    case Done::Put_Back:
      (void)Log_Change(names_.Data, "recovery: the old content put back from " + journal +
                                        " (a rebuild cut short)");
      if (prompts.Tell) prompts.Tell(Rolled_Back_Notice(names_.Data, journal));
      return {};
    case Done::Declined: {
      FileError d = Failure("open", ECANCELED);
      d.Reason = "A rebuild cut short waits in " + journal;
      d.Outcome = "Nothing was changed; " + journal + " is kept.";
      return d;
    }
    case Done::Kept:
      break;
  }
  if (r.Error) {
    r.Error.Outcome = r.Found.State == JournalState::Whole ? "It will be put back at the next open."
                                                           : journal + " is kept.";
    return r.Error;
  }
  tell_kept(r.Found);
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
    Name_Not_Plain(err, names_.Data);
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

FileError RecordFileBase::Lock_Range(std::string_view operation, dos::LockKind kind, int64_t start,
                                     int64_t length) {
  int e = dos::Lock(file_, kind, start, length, Lock_Wait());
  if (e == EAGAIN) return In_Use(operation);
  if (e) return Failure(operation, e);
  return {};
}

FileError RecordFileBase::Lock_Shared(std::string_view operation) {
  if (!file_.Is_Open()) return Failure(operation, EBADF);
  if (FileError e = Lock_Range(operation, dos::LockKind::Shared, 0, 0)) return e;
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
  if (FileError e = Lock_Range("write", dos::LockKind::Exclusive, start, append ? 0 : size_))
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
  if (FileError e = Lock_Range("write", dos::LockKind::Exclusive, at, size_)) return e;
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
  if (FileError e = Lock_Range("write", dos::LockKind::Exclusive, from, 0)) return e;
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

FileError RecordFileBase::Map_Records(dos::Mapping& mapped, int64_t count) {
  if (!file_.Is_Open()) return Failure("read", EBADF);
  if (int err = mapped.Map(file_, count * size_)) return Failure("read", err);
  return {};
}

void RebuildOutput::Release_Old(int64_t offset, int64_t length) {
  if (put_ && mapped_) mapped_->Drop(offset, length);
}

// The fill wrote past the version's end, where a program that does not
// lock has appended since: the bytes it appended there are old bytes of
// the last run, and go to the journal before what follows them.
FileError RebuildOutput::Journal_Appended(int64_t version_length) {
  if (whole_ || length_ <= version_length || old_length_ <= version_length) return {};
  const int64_t n = std::min(length_, old_length_) - version_length;
  std::vector<char> buf;
  if (int e = Bytes_At(file_.file_, version_length, n, buf)) return file_.Failure("read", e);
  if (static_cast<int64_t>(buf.size()) < n) return file_.Changed_Meanwhile();
  if (FileError e = draft_->Add(buf.data(), buf.size())) return e;
  draft_at_end_ = draft_->Size();
  return {};
}

FileError RecordFileBase::Rebuild(const Fill& fill, const RebuildOptions& options) {
  if (!file_.Is_Open()) return Failure("rebuild", EBADF);
  if (read_only_) return Read_Only_Error("rebuild");
  const bool had_lock = locked_;
  if (!locked_) {
    if (FileError e = Lock_Shared("rebuild")) return e;
  }
  FileError e = Rebuild_Locked(fill, options);
  if (e && e.Outcome.empty()) e.Outcome = Unchanged(names_.Data);
  // The caller's shared lock stays; the exclusive one of the commit goes back to it.
  if (had_lock)
    (void)dos::Lock(file_, dos::LockKind::Shared, 0, 0);
  else
    Unlock();
  pos_ = 0;
  return e;
}

namespace {
// Whether a file now at `now` may still be rebuilt from `was`: the same
// version, or one a program only appended to (what it wrote in place is
// found by the compare of every byte to be overwritten).
bool Still_Holds(const dos::Version& was, const dos::Version& now) {
  return now.Length > was.Length || now == was;
}
// The most that others may append during a rebuild and still be carried
// along (held in memory meanwhile).
constexpr int64_t kMostCarried = 64 << 20;
}  // namespace

// Planned: one look at the file, and everything the rebuild reads is of
// that version: the count, the mapping, the fill's records.
FileError RecordFileBase::Rebuild_Locked(const Fill& fill, const RebuildOptions& o) {
  dos::Version version;
  if (FileError e = Current_Version(version)) return e;
  if (o.Since) {
    if (!Still_Holds(*o.Since, version)) return Changed_Meanwhile();
    version = *o.Since;
  }
  const int64_t count = version.Length / size_;
  dos::Mapping own;
  dos::Mapping* mapped = o.Mapped;
  const char* held = mapped ? mapped->Data() : static_cast<const char*>(o.Held);
  if (o.Map) {
    if (FileError e = Map_Records(own, count)) return e;
    mapped = own.Data() ? &own : nullptr;
    held = own.Data();
  }
  RebuildOutput out(*this, version.Length);
  out.records_ = o.Map ? own.Data() : nullptr;
  if (held && (o.Since || mapped)) {
    out.held_ = held;
    out.held_length_ = count * size_;
    if (mapped) {
      out.mapped_ = mapped;
      out.held_length_ = std::min(out.held_length_, mapped->Length());
      // A sort reads its records from the journal once the file is
      // overwritten (they move both ways); a fill reading in order does not.
      out.old_from_journal_ = !o.Map;
      if (o.Whole && !o.Dry_Run && out.held_length_ == count * size_) {
        if (FileError e = out.Start_Whole()) return e;
      }
    }
  }
  out.dry_ = o.Dry_Run;
  out.report_ = o.Report;
  if (o.Report) {
    o.Report->Records = count;
    o.Report->Changed = 0;
  }
  if (FileError e = fill(out, count)) return e;
  if (o.Dry_Run) return {};
  return Commit(out, version, fill, count);
}

namespace {
// Whether bytes [from, to) of the file are the new ones the plan holds
// the hashes of (every piece of the plan that overlaps them, read whole).
bool Holds_New(dos::File& file, const JournalPlan& plan, int64_t from, int64_t to) {
  std::size_t hash = 0;
  std::vector<char> buf;
  for (const JournalSegment& s : plan.Segments) {
    const int64_t end = s.Offset + std::max(s.Old_Length, s.New_Length);
    for (int64_t a = s.Offset; a < end; ++hash) {
      const int64_t b = std::min(end, (a / kJournalPiece + 1) * kJournalPiece);
      if (b > from && a < to) {
        const int64_t new_n = std::clamp<int64_t>(s.Offset + s.New_Length - a, 0, b - a);
        buf.resize(static_cast<std::size_t>(new_n));
        std::size_t got = 0;
        if (dos::Read_At(file, a, buf.data(), buf.size(), got) != 0 || got != buf.size() ||
            hash >= plan.New_Hashes.size() ||
            Hash_Bytes(buf.data(), buf.size()) != plan.New_Hashes[hash])
          return false;
      }
      a = b;
    }
  }
  return true;
}

// Where the records holding bytes other than zeros end, from `from` on
// (the file was lengthened with zeros to `limit`).
int64_t Written_Up_To(dos::File& file, int64_t from, int64_t limit, int64_t size) {
  std::vector<char> rec(static_cast<std::size_t>(size));
  int64_t at = from;
  for (; at < limit; at += size) {
    std::size_t got = 0;
    if (dos::Read_At(file, at, rec.data(), rec.size(), got) != 0 || got == 0) break;
    if (std::all_of(rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(got),
                    [](char c) { return c == 0; }))
      break;
  }
  return at;
}
}  // namespace

// A program that found the end of the file before a rebuild cut it
// shorter, and wrote there after the cut, left records of zeros between
// the new end and its record: its records move down to close the gap.
// From `from` (the new content's end) on; true when something moved.
bool RecordFileBase::Close_Gaps(int64_t from) {
  bool moved = false;
  for (int tries = 0; tries < 4; ++tries) {
    int64_t length = 0;
    if (dos::Length(file_, length) != 0 || length <= from || length - from > kMostCarried) break;
    std::vector<char> more;
    if (Bytes_At(file_, from, length - from, more) != 0 ||
        static_cast<int64_t>(more.size()) < length - from)
      break;
    std::vector<char> kept;
    const std::size_t size = static_cast<std::size_t>(size_);
    for (std::size_t at = 0; at < more.size(); at += size) {
      const auto a = more.begin() + static_cast<std::ptrdiff_t>(at);
      const auto b = more.begin() + static_cast<std::ptrdiff_t>(std::min(more.size(), at + size));
      if (std::any_of(a, b, [](char c) { return c != 0; })) kept.insert(kept.end(), a, b);
    }
    if (kept.size() == more.size()) break;
    if (dos::Write_At(file_, from, kept.data(), kept.size()) != 0) break;
    int64_t to = from + static_cast<int64_t>(kept.size());
    if (Carry_And_Cut(length, to)) break;
    moved = true;
  }
  return moved;
}

// Moves what was appended past `seen` (the end as last looked at) down to
// `to`, and cuts the file there the moment a look finds nothing more: the
// look and the cut one right after the other, the narrowest window a
// program appending without a lock can fall into.
FileError RecordFileBase::Carry_And_Cut(int64_t seen, int64_t& to) {
  for (;;) {
    int64_t length = 0;
    if (int err = dos::Length(file_, length)) return Failure("read the length of", err);
    if (length <= seen) {
      if (int err = dos::Truncate(file_, to)) return Failure("write", err);
      return {};
    }
    if (length - seen > kMostCarried) return Changed_Meanwhile();
    std::vector<char> more;
    if (int err = Bytes_At(file_, seen, length - seen, more)) return Failure("read", err);
    if (int err = dos::Write_At(file_, to, more.data(), more.size())) return Failure("write", err);
    to += static_cast<int64_t>(more.size());
    seen += static_cast<int64_t>(more.size());
  }
}

// The phases of a rebuild, each named where it begins; what holds at each
// is written at the top of record_file.h.
FileError RecordFileBase::Commit(RebuildOutput& out, const dos::Version& version, const Fill& fill,
                                 int64_t count) {
  // ---- Locked: no game node that locks may read or write from here on.
  if (FileError e = Lock_Range("rebuild", dos::LockKind::Exclusive, 0, 0)) return e;
  dos::Version now;
  if (int err = dos::Version_Of(file_, now)) return Failure("read the length of", err);
  if (!Still_Holds(version, now)) return Changed_Meanwhile();
  // Everything after the records counted goes along after the new ones,
  // read now that no program that locks can change it: a last record cut
  // short, and what one that does not lock appended since the look.
  const int64_t records_end = count * size_;
  const int64_t end = now.Length;
  if (end - records_end > kMostCarried) return Changed_Meanwhile();
  std::vector<char> after;
  if (int err = Bytes_At(file_, records_end, end - records_end, after)) return Failure("read", err);
  if (static_cast<int64_t>(after.size()) < end - records_end) return Changed_Meanwhile();
  out.old_length_ = end;
  out.report_ = nullptr;  // what is carried along is not the fill's
  if (FileError e = out.Journal_Appended(version.Length)) return e;
  // After the records' old bytes, where the whole file's go.
  if (out.whole_ && !after.empty()) {
    if (FileError e = out.draft_->Add(after.data(), after.size())) return e;
  }
  if (FileError e = out.Write(after.data(), after.size())) return e;
  if (FileError e = out.Finish()) return e;
  // Every slot was taken for changed: the length must stay.
  if (out.whole_ && out.length_ != end) return Changed_Meanwhile();
  const int64_t new_length = out.length_;
  if (out.changed_.empty() && new_length == end) return {};  // nothing to change

  JournalPlan plan;
  plan.Record_Size = size_;
  plan.Old_Length = end;
  plan.New_Length = new_length;
  for (const RebuildOutput::Changed& c : out.changed_) {
    plan.Segments.push_back(JournalSegment{
        c.Offset, std::max<int64_t>(0, std::min(c.Length, end - c.Offset)), c.Length});
  }
  // Lent to the journal's plan, and back once the journal is written (a
  // lengthening rebuild keeps the plan's too: its first new record is
  // checked against them once written).
  const bool grows = new_length > end;
  const std::size_t pieces = out.pieces_.size();
  plan.New_Hashes = std::move(out.pieces_);
  auto lent_back = [&] {
    if (grows)
      out.pieces_ = plan.New_Hashes;
    else
      out.pieces_ = std::move(plan.New_Hashes);
    out.pieces_.resize(pieces);
  };

  const std::string& path = out.journal_path_;
  const std::string& journal = out.journal_name_;
  JournalDraft& draft = *out.draft_;
  // The same length and time may hide a write within the clock's last
  // tick, and an append hides every write in place: every byte about to
  // be overwritten must still be what was read.
  bool changed = false;
  const char* journal_old = nullptr;
  if (out.mapped_) {
    // The records held show the file as it is now, so the file is compared
    // with the journal's copy of them; and where the old records are read
    // from that copy from here on, the file's own pages are given back.
    if (out.mapped_->Cut()) return Changed_Meanwhile();
    if (out.old_from_journal_) {
      if (FileError e = draft.Wait_Written()) return e;
      for (const RebuildOutput::Changed& c : out.changed_) out.mapped_->Drop(c.Offset, c.Length);
      if (FileError e = draft.Map_Old(journal_old)) return e;
      if (!journal_old && !plan.Segments.empty()) return Failure("rebuild", ENOMEM);
    }
  }
  // A small file's pages, still mapped, are compared where they are, not
  // read again into fresh memory; a large one's were let go as the fill
  // went and are read (mapped again they would all count at once).
  const bool compare_mapped =
      out.mapped_ && !out.old_from_journal_ && out.mapped_->Length() <= kCompareMapped;
  if (FileError e = draft.Still_In(file_, plan.Segments, out.mapped_ ? nullptr : out.held_,
                                   out.mapped_ ? 0 : out.held_length_, changed,
                                   compare_mapped ? out.mapped_->Data() : nullptr,
                                   compare_mapped ? out.mapped_->Length() : 0))
    return e;
  if (changed || (compare_mapped && out.mapped_->Cut())) return Changed_Meanwhile();
  if (out.old_from_journal_) {
    for (const JournalSegment& s : plan.Segments) {
      out.old_runs_.push_back({s.Offset, s.Old_Length, journal_old});
      journal_old += s.Old_Length;
    }
  }
  // What is cut off the end is journalled too, read now that nobody
  // that locks can write it (so not compared again).
  if (new_length < end) {
    Add_Segment(plan, new_length, end - new_length, nullptr, 0);
    std::vector<char> buf(static_cast<std::size_t>(std::min<int64_t>(kOldWindow, end)));
    for (int64_t at = new_length; at < end;) {
      const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(end - at, kOldWindow));
      std::size_t got = 0;
      if (int err = dos::Read_At(file_, at, buf.data(), want, got)) return Failure("read", err);
      if (got < want) return Changed_Meanwhile();
      if (FileError e = draft.Add(buf.data(), want)) return e;
      at += static_cast<int64_t>(want);
    }
  }
  // A write the OS will refuse part-way (a file-size limit) is found now,
  // before anything is written: putting back would be refused as well.
  if (dos::Beyond_Size_Limit(std::max({end, new_length, draft.Size()})))
    return Failure("rebuild", EFBIG);
  // Whether the journal may be kept as the undo record, looked at before
  // anything is written.
  const std::string undo = Undo_Path(names_);
  bool keep_undo = false;
  if (int err = Undo_Record_Replaceable(undo, keep_undo))
    return File_Failure("open", Undo_Name(names_), err);
  if (FileError e = draft.Seal(plan)) return e;
  lent_back();

  // ---- Journalled: the data file may change from here on; any failure puts it back.
  // What a program appended past the new end meanwhile stays after the old
  // content put back (`theirs`, appended back after it too).
  bool claimed = false;  // the file lengthened to new_length
  auto put_back = [&](FileError e, std::vector<char> theirs = {}) {
    int64_t length = 0;
    if (claimed && dos::Length(file_, length) == 0 && length > new_length &&
        length - new_length <= kMostCarried) {
      std::vector<char> more;
      if (Bytes_At(file_, new_length, length - new_length, more) == 0 &&
          static_cast<int64_t>(more.size()) == length - new_length &&
          dos::Truncate(file_, new_length) == 0)
        theirs.insert(theirs.end(), more.begin(), more.end());
    }
    bool declined = false;
    FileError r = Roll_Back(file_, path, {names_.Data, journal}, false, {}, declined);
    if (!r && !theirs.empty() &&
        (dos::Write_At(file_, end, theirs.data(), theirs.size()) != 0 || dos::Sync(file_) != 0))
      r = Failure("write", EIO);
    if (r)
      e.Outcome = std::string(names_.Data) + " will be put back from " + journal +
                  " when it is next opened.";
    else
      e.Outcome = Unchanged(names_.Data);
    return e;
  };
  if (grows) {
    // ---- Length set first: a program appending without a lock from now on
    // finds the new end and appends after the new records, not into them.
    int64_t length = 0;
    if (int err = dos::Length(file_, length)) return put_back(Failure("read the length of", err));
    if (length != end) {
      // Appended since the look, where the new records would go. Nothing
      // is written yet: the journal goes, and the file stays theirs.
      FileError e = Changed_Meanwhile();
      if (int err = dos::Remove(path)) {
        e = File_Failure("remove", journal, err);
        e.Outcome = std::string(names_.Data) + " will be put back from " + journal +
                    " when it is next opened.";
        return e;
      }
      (void)dos::Sync_Directory(dos::Directory_Of(path));
      return e;
    }
    if (int err = dos::Truncate(file_, new_length)) return put_back(Failure("write", err));
    claimed = true;
    // One that found the end just before may have written there already.
    const int64_t theirs_end = Written_Up_To(file_, end, new_length, size_);
    if (theirs_end > end) {
      std::vector<char> theirs;
      (void)Bytes_At(file_, end, theirs_end - end, theirs);
      return put_back(Changed_Meanwhile(), std::move(theirs));
    }
  }

  out.Start_Put();
  FileError e = fill(out, count);
  if (!e) e = out.Write(after.data(), after.size());
  if (!e) e = out.Finish();
  if (int err = out.put_writer_->Wait(); err && !e) e = Failure("write", err);
  out.put_writer_.reset();
  if (e) return put_back(e);
  if (out.differs_ || out.length_ != new_length ||
      (out.Put_Checked() && out.next_piece_ != out.pieces_.size())) {
    // The fill gave other bytes than the first time: another program wrote
    // what it read meanwhile.
    return put_back(Changed_Meanwhile());
  }

  // ---- Written: the new content is in place up to new_length.
  if (grows) {
    // One that found the end before it moved, and wrote late, wrote over
    // the first new record: its record goes after the old content put back.
    if (!Holds_New(file_, plan, end, std::min(new_length, end + size_))) {
      std::vector<char> theirs;
      (void)Bytes_At(file_, end, size_, theirs);
      return put_back(Changed_Meanwhile(), std::move(theirs));
    }
  } else if (new_length < end) {
    // ---- Length set: what was appended since the look goes on after the
    // new content, and the file is cut there the moment nothing more came.
    int64_t to = new_length;
    if (FileError e = Carry_And_Cut(end, to)) return put_back(e);
    Close_Gaps(to);
  }
  // ---- Flushed.
  if (int err = dos::Sync(file_)) return put_back(Failure("flush to disk", err));
  // Once more after the flush, which took a while: a node held up between
  // its look at the end and its write may have written by now.
  if (new_length < end && Close_Gaps(new_length)) {
    if (int err = dos::Sync(file_)) return put_back(Failure("flush to disk", err));
  }
  // ---- Journal kept: the commit; once the journal has its undo record's
  // name, the new content is the file. The rename replaces the last undo
  // record; what is at that name and not one of ours is never replaced:
  // the journal goes then, with nothing kept to undo.
  if (keep_undo) {
    if (int err = dos::Rename(path, undo)) return put_back(File_Failure("rename", journal, err));
  } else if (int err = dos::Remove(path)) {
    return put_back(File_Failure("remove", journal, err));
  }
  if (int err = dos::Sync_Directory(dos::Directory_Of(path))) {
    FileError e = File_Failure("flush the folder of", names_.Data, err);
    e.Outcome = "The new " + std::string(names_.Data) + " is in place but may not be on disk yet.";
    return e;
  }
  return {};
}
