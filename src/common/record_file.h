// A bare file of fixed-size records in the current directory (the puzzle
// file, the player file), with the operations every user of such a file
// goes through, and its rebuild in place under a rollback journal
// (common/journal.h).
//
// The game's nodes share the file. A rebuild holds a shared lock while it
// reads and an exclusive one while it writes; a record write locks the
// record's bytes; a listing holds a shared lock. None waits longer than
// Lock_Wait(). Nodes that do not lock are kept safe by checks: a rebuild is
// not committed over a file that changed since it was read, and a record is
// not written over one that differs from the copy the operator was shown.
//
// Only whole records are read: a last record cut short is left alone by the
// readers and carried unchanged to the end of a rebuilt file.
//
// A rebuild goes through these phases, in order; what holds in each:
//   planned     the shared lock is held; one look at the file gave the
//               version rebuilt (its length sizes the count, the mapping
//               and the fill), and the fill has run once: the changed runs,
//               the hashes of their new bytes, their old bytes going to the
//               journal. The data file is untouched; a journal cut short
//               here is torn and is only removed.
//   locked      the exclusive lock is held: no node that locks reads or
//               writes. The file is the version planned, or that version
//               with bytes appended after it (a node that does not lock):
//               those, and a last record cut short, go along after the new
//               content. Every byte to be overwritten still holds what the
//               journal took.
//   journalled  the journal is whole and flushed with its folder: from here
//               every failure puts the old content back.
//   length set  the file is lengthened before the new bytes go in (so an
//               append without a lock lands after them), or, once they are
//               in, what was appended since is moved down behind them and
//               the file cut there, the look and the cut back to back.
//   written     the fill has run again, its bytes checked against the first
//               run's where they come from the file itself.
//   flushed     the data file is on disk as new.
//   journal kept  the commit: the journal renamed to the undo record
//               (PUZZLES.UND, replacing the last one) and the folder
//               flushed; from then on the new content is the file.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/file_error.h"
#include "common/journal.h"
#include "platform/dosfile.h"

struct RecordFileNames {
  std::string_view Data;     // "PUZZLES.FIL"
  std::string_view Journal;  // "PUZZLES.JNL": beside the data file while it is rebuilt
};

// Where the rebuild's journal of a data file stands: beside the file
// itself, where a link to it points.
std::string Journal_Path(const RecordFileNames& names);
// Where the last rebuild's journal is kept as its undo record: beside the
// journal, PUZZLES.UND for PUZZLES.JNL.
std::string Undo_Path(const RecordFileNames& names);
std::string Undo_Name(const RecordFileNames& names);

// What a rebuild changed (or, dry, would change): whole records of the new
// content that differ from the old bytes at their place, up to what the
// fill wrote (not a last record cut short carried along).
struct RebuildReport {
  int64_t Records = 0;  // whole records in the file rebuilt
  int64_t Changed = 0;
  // Set by the caller: told of each, its number (from 0) and its new bytes.
  std::function<void(int64_t record, const char* bytes)> Each;
};

class RecordFileBase;

// Where a rebuild's fill writes the new content, front to back. The fill
// runs twice: first to find the records that differ from the old ones (and
// the hashes the journal needs), then, once the journal is on disk, to
// write those records in place as they come. Nothing of the new content is
// held but a buffer, so the fill must give the same bytes both times, and
// may read the old file only at or after where its output has got to (a
// record moves only towards the front). The second run of a fill that
// reads the file is checked against the first piece by piece; one that
// works from records the caller holds is not (nothing else changes them).
class RebuildOutput {
 public:
  [[nodiscard]] FileError Write(const void* data, std::size_t n);
  int64_t Bytes_Written() const { return length_; }
  // In the second run of a rebuild from a mapping of the file itself: where
  // the old bytes of each changed run are to be read, the file being
  // overwritten under them (the journal's copy of them). Empty otherwise.
  struct OldRun {
    int64_t Offset, Length;
    const char* At;
  };
  const std::vector<OldRun>& Old_Runs() const { return old_runs_; }
  // The old whole records, mapped, for a rebuild that asked for them
  // (RebuildOptions::Map); null where the file cannot be mapped.
  const char* Records() const { return records_; }
  // The fill of a rebuild from a mapping of the file reads no more of the
  // old bytes [offset, offset + length): in the second run, their memory
  // goes back (the file keeps them).
  void Release_Old(int64_t offset, int64_t length);

 private:
  friend class RecordFileBase;
  RebuildOutput(RecordFileBase& file, int64_t old_length);
  FileError Slots(const char* bytes, std::size_t n);
  FileError Start_Whole();
  FileError Plan_Slots(int64_t at, const char* bytes, std::size_t n);
  void Plan_Run(int64_t at, const char* bytes, std::size_t n, const char* old, std::size_t old_n,
                bool same);
  FileError Put_Run(int64_t at, const char* bytes, std::size_t n);
  FileError Finish();
  FileError Journal_Appended(int64_t version_length);
  // From the first run to the second.
  void Start_Put();
  FileError Flush_Put(bool all);
  void Hash_Pieces(int64_t at, const char* bytes, std::size_t n);
  // Whether the second run is checked against the first piece by piece:
  // not when its bytes come from the caller's own memory, or from the
  // journal's copy (compared with the file under the lock), which nothing
  // else changes; but a mapping of the file itself may be written by
  // another program meanwhile.
  bool Put_Checked() const { return !held_ || (mapped_ && !whole_); }
  void Trim_Last();
  void Count(int64_t at, const char* bytes, std::size_t n);

  struct Changed {
    int64_t Offset;
    int64_t Length = 0;       // bytes kept: changed ones and unchanged ones between
    int64_t Changed_End = 0;  // bytes past this are unchanged ones kept to bridge a gap
  };
  RecordFileBase& file_;
  int64_t size_;
  int64_t old_length_;
  bool put_ = false;            // the second run
  int64_t length_ = 0;          // new bytes so far
  std::vector<char> partial_;   // a slot not yet whole
  const char* held_ = nullptr;  // the old whole records, when the caller holds them
  int64_t held_length_ = 0;
  platform::dos::Mapping* mapped_ = nullptr;  // when those are a mapping of the file
  const char* records_ = nullptr;             // the fill's mapped records (RebuildOptions::Map)
  bool whole_ = false;               // the whole file journalled up front, every slot written
  bool dry_ = false;                 // a dry run: nothing goes to the journal
  RebuildReport* report_ = nullptr;  // counted in the first run, up to the fill's end
  std::vector<char> count_old_;      // the old bytes it compares with, a window
  int64_t count_at_ = 0;
  bool old_from_journal_ = false;  // the second run reads the old records from the journal
  std::vector<OldRun> old_runs_;
  std::vector<char> old_;  // a window of the old file
  int64_t old_at_ = 0;     // where that window starts
  std::vector<Changed> changed_;
  // The journal, made at the first change: the old bytes under every run
  // go into it as the first run finds them.
  std::string journal_path_, journal_name_;
  std::optional<JournalDraft> draft_;
  int64_t draft_at_end_ = 0;  // its old bytes up to the last changed slot
  // The first run: the hashes of the new bytes piece by piece, as they
  // stand at the last changed slot and as they run on.
  std::vector<uint64_t> pieces_;
  Hasher piece_;
  Hasher piece_at_end_;
  std::size_t pieces_at_end_ = 0;
  // The second run.
  std::size_t segment_ = 0;  // the changed run being written
  std::size_t next_piece_ = 0;
  bool differs_ = false;  // the second run gave other bytes than the first
  std::vector<char> put_buf_;
  int64_t put_at_ = 0;
  std::optional<platform::dos::Writer> put_writer_;
};

class RecordFileBase {
 public:
  RecordFileBase(RecordFileNames names, std::size_t record_size)
      : names_(names), size_(static_cast<int64_t>(record_size)) {}

  // The existing file, for reading and writing, shared; never creates it.
  // Code is ENOENT when there is no such file. A file that may be read but
  // not written is opened for reading (Read_Only). A rebuild cut short is
  // rolled back first (Journal_Prompts tell the operator, and ask before
  // writing over what another program wrote since).
  [[nodiscard]] FileError Open();
  // Creates the file or cuts it to length 0; left open. A missing file is
  // made exclusively, never through a symbolic link.
  [[nodiscard]] FileError Create();
  [[nodiscard]] FileError Close();
  bool Is_Open() const { return file_.Is_Open(); }
  bool Read_Only() const { return read_only_; }
  // "Could not <operation> PUZZLES.FIL: The file is read-only".
  FileError Read_Only_Error(std::string_view operation) const;
  // A shared lock on the whole file, held until Unlock or Close: for a
  // listing, or a rebuild's reading before it calls Rebuild.
  [[nodiscard]] FileError Lock_Shared(std::string_view operation);
  void Unlock();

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
  // Writes one record at the current position under a lock on its bytes.
  [[nodiscard]] FileError Write_Record(const void* in);

  // A record write that first compares the record on disk with the copy the
  // operator was shown, all under a lock on the record's bytes. Only bytes
  // [from, to) of `edited` are written; the rest stays as it is on disk.
  enum class Check {
    Written,
    Changed,  // the record on disk is not `shown`: nothing written; `now` holds it
    Gone,     // the file no longer reaches that record: nothing written
  };
  struct ByteRange {
    std::size_t From, To;
  };
  // force: write even when the record changed (the operator said so).
  [[nodiscard]] FileError Write_Checked(int64_t record, const void* shown, const void* edited,
                                        ByteRange bytes, bool force, Check& check, void* now);
  // Appends a record after whatever the file holds now, under a lock on the
  // end of the file; `at` gets its number.
  [[nodiscard]] FileError Append_Record(const void* in, int64_t& at);

  // Rewrites the file in place with what fill writes (it is told how many
  // whole records the file holds), followed by everything after those
  // records: a last record cut short, and what a program that does not
  // lock appended meanwhile. The position goes to record 0. On a failure
  // the file is as it was (or, when even putting it back failed, is put
  // back at the next Open) and no journal is left.
  using Fill = std::function<FileError(RebuildOutput& out, int64_t records)>;
  struct RebuildOptions {
    // The file as the caller found it before reading it for the fill: the
    // version the rebuild replaces. By default, as Rebuild finds it.
    std::optional<platform::dos::Version> Since;
    // The whole records of that version, in file order, when the caller
    // holds them: compared with the new ones instead of reading them again.
    const void* Held = nullptr;
    // Or they are this mapping of the file (made by Map_Records): nothing is
    // copied, and while the new content is written over them the fill
    // reads the old records from RebuildOutput::Old_Runs.
    platform::dos::Mapping* Mapped = nullptr;
    // With Mapped: the fill changes nearly every record, keeping the length
    // (a sort of a file out of order): the journal takes the whole file at
    // once, written while the fill still works, and the whole file is
    // written again, not compared first.
    bool Whole = false;
    // The fill reads the old records in order, only at or after where its
    // output has got to: they are mapped for it (RebuildOutput::Records),
    // so nothing is read twice and the journal takes its old bytes there.
    bool Map = false;
    // Only the first run: what would change is counted (Report), nothing is
    // journalled or written.
    bool Dry_Run = false;
    RebuildReport* Report = nullptr;
  };
  [[nodiscard]] FileError Rebuild(const Fill& fill, const RebuildOptions& options);
  [[nodiscard]] FileError Rebuild(const Fill& fill) { return Rebuild(fill, RebuildOptions{}); }
  // Maps the first `count` whole records; where the file cannot be mapped,
  // no failure and nothing mapped (read them instead).
  [[nodiscard]] FileError Map_Records(platform::dos::Mapping& mapped, int64_t count);
  // Puts back the content from before the last rebuild (its undo record),
  // under the locks a rebuild takes; see Undo_Rebuild.
  [[nodiscard]] UndoResult Undo();
  // The file's length and last-write time now.
  [[nodiscard]] FileError Current_Version(platform::dos::Version& version);

  const RecordFileNames& Names() const { return names_; }
  std::size_t Record_Size() const { return static_cast<std::size_t>(size_); }

 protected:
  FileError Failure(std::string_view operation, int code) const;
  // A game node wrote to the file while we were working from a copy of it.
  FileError Changed_Meanwhile() const;
  // A game node holds a lock that conflicts with ours.
  FileError In_Use(std::string_view operation) const;

 private:
  friend class RebuildOutput;
  FileError Recover();
  FileError Put_Record(const void* in, int64_t length);
  FileError Rebuild_Locked(const Fill& fill, const RebuildOptions& options);
  FileError Commit(RebuildOutput& out, const platform::dos::Version& version, const Fill& fill,
                   int64_t count);
  bool Close_Gaps(int64_t from);
  FileError Carry_And_Cut(int64_t seen, int64_t& to);
  FileError Lock_Range(std::string_view operation, platform::dos::LockKind kind, int64_t start,
                       int64_t length);

  RecordFileNames names_;
  int64_t size_;
  platform::dos::File file_;
  int64_t pos_ = 0;  // bytes
  bool read_only_ = false;
  bool locked_ = false;  // the whole-file shared lock is held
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
  // record `drop` when given. Records keep their order. (The name is the
  // operation's old one: the file is rewritten in place now.) With
  // drop_shown, the record dropped must still be those bytes, or nothing is
  // changed: a delete removes the record the operator saw.
  // report and dry_run: as RebuildOptions' Report and Dry_Run.
  template <typename Transform>
  [[nodiscard]] FileError Rewrite_Via_Temp(Transform&& transform,
                                           std::optional<int64_t> drop = std::nullopt,
                                           const Record* drop_shown = nullptr,
                                           RebuildReport* report = nullptr, bool dry_run = false) {
    RebuildOptions mapped_records;
    mapped_records.Map = true;
    mapped_records.Report = report;
    mapped_records.Dry_Run = dry_run;
    // One chunk for both runs of the fill, not cleared first (every record
    // of it is read in before it is used): a fresh one each run, and
    // cleared, cost a small file a third of its rebuild's page faults.
    std::unique_ptr<Record[]> chunk;
    std::size_t chunk_size = 0;
    return Rebuild(
        [&](RebuildOutput& out, int64_t count) -> FileError {
          const char* mapped = out.Records();
          if (drop && drop_shown) {
            if (FileError e = Same_Record(*drop, count, *drop_shown)) return e;
          }
          const auto want = static_cast<std::size_t>(std::min<int64_t>(count, kChunk));
          if (chunk_size < want) {
            chunk = std::make_unique_for_overwrite<Record[]>(want);
            chunk_size = want;
          }
          for (int64_t first = 0; first < count;) {
            std::size_t n = static_cast<std::size_t>(std::min<int64_t>(count - first, kChunk));
            if (mapped) {
              const int64_t at = first * static_cast<int64_t>(sizeof(Record));
              if (int err = platform::dos::Mapped_Read()) return Failure("read", err);
              std::memcpy(chunk.get(), mapped + at, n * sizeof(Record));
              out.Release_Old(at, static_cast<int64_t>(n * sizeof(Record)));
            } else if (FileError e = Read_Records_At(first, chunk.get(), n)) {
              return e;
            }
            for (std::size_t k = 0; k < n; ++k) transform(chunk[k]);
            // Written in runs around the record left out.
            std::size_t skip = n;
            if (drop && *drop >= first && *drop < first + static_cast<int64_t>(n))
              skip = static_cast<std::size_t>(*drop - first);
            if (skip > 0) {
              if (FileError e = out.Write(chunk.get(), skip * sizeof(Record))) return e;
            }
            if (skip + 1 < n) {
              if (FileError e = out.Write(chunk.get() + skip + 1, (n - skip - 1) * sizeof(Record)))
                return e;
            }
            first += static_cast<int64_t>(n);
          }
          return {};
        },
        mapped_records);
  }

 private:
  FileError Same_Record(int64_t n, int64_t count, const Record& shown) {
    Record now;
    if (n < count) {
      if (FileError e = Read_Records_At(n, &now, 1)) return e;
      if (std::memcmp(&now, &shown, sizeof now) == 0) return {};
    }
    FileError e = Failure("delete a record of", EAGAIN);
    e.Reason = n < count ? "Another program changed that record meanwhile"
                         : "The file no longer holds that record";
    e.Outcome = Unchanged(Names().Data, "the record in it now is shown");
    return e;
  }
};
