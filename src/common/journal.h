// The rollback journal of a data file's rebuild. A rebuild writes its result
// into the data file itself, so every handle a game node holds, every hard
// link, the owner and the mode stay valid. Before the first byte changes,
// what will be overwritten (or cut off) is saved beside the file, in
// PUZZLES.JNL or ZILVAR.JNL, and flushed with its folder; the journal goes
// once the new content is flushed. A journal found later means a rebuild
// was cut short: the old content goes back before anything reads the file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_error.h"
#include "platform/dosfile.h"

// A run of bytes the rebuild changes: Old_Length bytes of the old file at
// Offset are overwritten by (or, past the new end, cut off for) New_Length
// bytes of the new file. Offsets are whole records from the start.
struct JournalSegment {
  int64_t Offset = 0;
  int64_t Old_Length = 0;
  int64_t New_Length = 0;
};

struct JournalPlan {
  int64_t Record_Size = 0;
  int64_t Old_Length = 0;  // of the whole file
  int64_t New_Length = 0;
  std::vector<JournalSegment> Segments;  // ascending, apart
  // One per piece of every segment, in order: the hash of the new bytes
  // there (of nothing past the new end). A piece is the part of a segment
  // in one 512-byte block of the file, the most a disk or a killed write
  // tears apart; each piece is found either old or new after a crash, so a
  // piece that is neither was written by another program since.
  std::vector<uint64_t> New_Hashes;
};

// The size of a piece; pieces start at its multiples (and at a segment).
constexpr int64_t kJournalPiece = 512;

// 64 bits, four lanes of eight bytes a step (so the processor works on
// them side by side): enough to tell a torn journal or another writer's
// record (nobody is trying to fool it), and quick enough that a rebuild's
// passes over a large file cost little. The same bytes give the same value
// however they are handed in.
class Hasher {
 public:
  void Add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    total_ += n;
    if (held_ > 0) {
      const std::size_t take = std::min(n, kBlock - held_);
      std::memcpy(buf_ + held_, p, take);
      held_ += take;
      p += take;
      n -= take;
      if (held_ < kBlock) return;
      Block(buf_);
      held_ = 0;
    }
    if (n >= kBlock) {
      // The lanes in registers, each its own chain of multiplies.
      uint64_t a = lane_[0], b = lane_[1], c = lane_[2], d = lane_[3];
      for (; n >= kBlock; p += kBlock, n -= kBlock) {
        a = Mix(a, Word(p));
        b = Mix(b, Word(p + 8));
        c = Mix(c, Word(p + 16));
        d = Mix(d, Word(p + 24));
      }
      lane_[0] = a;
      lane_[1] = b;
      lane_[2] = c;
      lane_[3] = d;
    }
    if (n > 0) std::memcpy(buf_, p, n);
    held_ = n;
  }
  uint64_t Value() const {
    Hasher h = *this;
    if (h.held_ > 0) {
      std::memset(h.buf_ + h.held_, 0, kBlock - h.held_);
      h.Block(h.buf_);
    }
    uint64_t v = total_;
    for (uint64_t lane : h.lane_) v = Mix(v, lane);
    return Mix(v, total_);
  }
  uint64_t Bytes() const { return total_; }

 private:
  static constexpr std::size_t kBlock = 32;
  static uint64_t Word(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static uint64_t Mix(uint64_t h, uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }
  void Block(const unsigned char* p) {
    lane_[0] = Mix(lane_[0], Word(p));
    lane_[1] = Mix(lane_[1], Word(p + 8));
    lane_[2] = Mix(lane_[2], Word(p + 16));
    lane_[3] = Mix(lane_[3], Word(p + 24));
  }
  uint64_t lane_[4] = {14695981039346656037ull, 0x243F6A8885A308D3ull, 0x13198A2E03707344ull,
                       0xA4093822299F31D0ull};
  uint64_t total_ = 0;
  unsigned char buf_[kBlock] = {};
  std::size_t held_ = 0;
};

uint64_t Hash_Bytes(const void* data, std::size_t n);

// Adds the segment at `offset` that overwrites `old_length` old bytes with
// `new_length` new ones (`bytes`), with the hashes of its pieces.
void Add_Segment(JournalPlan& plan, int64_t offset, int64_t old_length, const char* bytes,
                 int64_t new_length);

struct RollbackNames {
  std::string_view Data, Journal;  // as the operator knows them
};

// A journal while its rebuild plans. It is made at the first change found
// (never over anything there, never through a link), its mark flushed
// first; the old bytes of each segment follow one after another as the
// plan finds them, going to the disk while the plan goes on. Seal flushes
// them, then writes the plan after them and flushes that and the folder:
// only then is the journal whole. Until then it is torn, and a rebuild cut
// short leaves a journal the next open just removes (the data file was
// never touched). Made while the rebuild holds its shared lock, so no
// other program's open removes it meanwhile.
class JournalDraft {
 public:
  JournalDraft(std::string path, RollbackNames names) : path_(std::move(path)), names_(names) {}
  ~JournalDraft() { Abandon(); }
  JournalDraft(const JournalDraft&) = delete;
  JournalDraft& operator=(const JournalDraft&) = delete;

  bool Started() const { return file_.Is_Open(); }
  // The next n old bytes (the journal is made on the first call). Stable:
  // they stay in the caller's memory, as they are, until Seal or Abandon
  // (they are written from there, not copied).
  [[nodiscard]] FileError Add(const char* old, std::size_t n, bool stable = false);
  // Old bytes added so far; Rewind keeps only the first `bytes` of them.
  int64_t Size() const { return size_; }
  void Rewind(int64_t bytes);
  // The first failure of an Add, which every later call returns too.
  const FileError& Failure() const { return error_; }
  // Whether `data` still holds, under each segment, the old bytes added for
  // it (segments in the order their bytes were added; bytes below
  // held_length compared with `held` instead). changed is set when not.
  // `now`, when given, is a shared mapping of the data file's first
  // now_length bytes: what it shows is read from there, not copied.
  [[nodiscard]] FileError Still_In(platform::dos::File& data,
                                   const std::vector<JournalSegment>& segments, const char* held,
                                   int64_t held_length, bool& changed, const char* now = nullptr,
                                   int64_t now_length = 0);
  // Every old byte added so far written to the journal: stable ones are
  // no longer read from the caller's memory.
  [[nodiscard]] FileError Wait_Written();
  // All old bytes added, as the journal holds them (mapped, not read):
  // segment after segment. Still_In compares with them from then on. Null,
  // and no failure, where the journal cannot be mapped.
  [[nodiscard]] FileError Map_Old(const char*& old);
  [[nodiscard]] FileError Seal(const JournalPlan& plan);
  // Once sealed: a buffer the old bytes went through, emptied, its room
  // (and its pages) kept for the rebuild's next writes; empty when none.
  std::vector<char> Take_Buffer();
  // Removes a journal not sealed (one sealed is the commit's to remove).
  void Abandon();

 private:
  FileError Start();
  int64_t Hand_Over(std::size_t n);
  void Flush();
  FileError Written();
  std::string path_;
  RollbackNames names_;
  platform::dos::File file_;
  std::optional<platform::dos::Writer> writer_;
  platform::dos::Mapping mapped_;  // of the whole journal, once Map_Old made it
  bool sealed_ = false;
  // Buffers written from, kept by Seal for Take_Buffer.
  std::vector<std::vector<char>> spares_;
  std::vector<char> buf_;  // old bytes not yet written, after the first written_
  int64_t written_ = 0;    // old bytes in the file
  int64_t size_ = 0;       // old bytes in all
  int64_t file_end_ = 0;   // the furthest byte written (a rewind may leave bytes past the end)
  FileError error_;        // the first failure: every later call returns it
};

// What is found at a data file's journal name. Only a whole journal that
// fits the data file is ever put back; only a torn one is ever removed;
// anything else is kept as it is and named.
enum class JournalState {
  None,        // nothing there
  Not_A_File,  // a folder, a named pipe, a device, a link: never a journal of ours
  Foreign,     // a plain file without our mark (garbage, another program's)
  Torn,        // ours, its plan never finished: the data file was never touched
  Damaged,     // ours and finished, but not as it was written (its checksum, its lengths)
  Misfit,      // whole, but not for this data file as it is (record size, lengths)
  Whole,       // whole and fits: the rebuild may have been cut short while writing
};
struct JournalFinding {
  JournalState State = JournalState::None;
  // What was found, for the operator: "a folder", "its checksum does not
  // match", "its records are 200 bytes, the file's 126".
  std::string Detail;
};
// The journal at `path` judged on its own: Whole is not told from Misfit.
JournalState Journal_State(const std::string& path);
// The journal at `path` judged against the data file it names (null: on its
// own), whose records are record_size bytes. Reads only, bounded by the
// journal's real size.
JournalFinding Inspect_Journal(const std::string& path, platform::dos::File* data,
                               int64_t record_size);

// What Roll_Back found under the caller's lock and what it did.
struct RollBackResult {
  enum class Done {
    Nothing,       // no journal there (any more): a rebuild that made one has finished
    Torn_Removed,  // a torn journal, removed
    Put_Back,      // the old content put back and flushed, the journal removed
    Declined,      // the file holds writes the rebuild never made, and ask() said no
    Kept,          // not a journal that fits (Found says why): left as it is
  };
  Done What = Done::Nothing;
  JournalFinding Found;
  FileError Error;  // a failure on the way; What then tells how far it got
};
// Looks at the journal at `path` again (the caller holds the data file's
// exclusive lock) and acts on what it finds there now: a whole journal that
// fits is put back (the data file flushed, the journal removed), a torn one
// is removed, anything else is kept. With check set, a file that holds
// bytes the rebuild never wrote (a game node wrote after the crash) is only
// overwritten when ask() says so. record_size 0: the journal's own (a
// rebuild putting back the journal it has just written).
RollBackResult Roll_Back(platform::dos::File& data, const std::string& path, RollbackNames names,
                         int64_t record_size, bool check, const std::function<bool()>& ask);
// The same for a rebuild putting back its own journal: a failure when it
// was not put back.
[[nodiscard]] FileError Roll_Back(platform::dos::File& data, const std::string& path,
                                  RollbackNames names, bool check, const std::function<bool()>& ask,
                                  bool& declined);

// The undo record: the last rebuild's journal, kept under a name of its
// own (PUZZLES.UND beside PUZZLES.JNL) once its rebuild committed, instead
// of being removed. Recovery never looks at that name. It holds the old
// bytes of every run the rebuild changed and the hash of the new bytes of
// every piece of them: enough to tell whether what the rebuild wrote is
// still there, and to put the old content back.
//
// Whether what is at `path` may be replaced by the next undo record:
// nothing there, or a plain file with our journal's mark. 0, or the errno
// of a look that failed.
int Undo_Record_Replaceable(const std::string& path, bool& replaceable);

struct UndoResult {
  enum class Done {
    Nothing,   // no undo record (none kept, or already undone)
    Not_Ours,  // something else at its name (Found says what): left alone
    Refused,   // bytes the rebuild wrote were written over since: nothing changed
    Undone,    // the old content is back, the undo record gone
  };
  Done What = Done::Nothing;
  JournalFinding Found;
  // Refused: the whole records (numbered from 0) that hold bytes written
  // since, by 512-byte piece: a record beside the one written may be named.
  std::vector<int64_t> Rewritten;
  int64_t Length_Before = 0, Length_After = 0;  // of the data file
  FileError Error;  // a failure; the data file is as it was (or put back at the next open)
};
// Puts back the content from before the rebuild the undo record at
// `undo_path` was kept by, when every byte that rebuild wrote still holds
// what it wrote; what was appended after its new end stays, after the old
// content. Itself a journaled rebuild (its journal at journal_path, as any
// rebuild's): a kill at any step leaves the file as it was or undone. The
// caller holds the data file's exclusive lock.
UndoResult Undo_Rebuild(platform::dos::File& data, const std::string& undo_path,
                        const std::string& journal_path, RollbackNames names,
                        std::string_view undo_name, int64_t record_size);

// What the operator is told and asked when a journal is found at an open:
// plain lines, so the command line can print them; by default windows.
struct JournalMessage {
  std::string Title, Line1, Line2, Line3;
};
struct JournalPrompts {
  std::function<void(const JournalMessage& notice)> Tell;
  std::function<bool(const JournalMessage& question)> Ask;  // true: put the old content back
};
// The texts, for the data file and its journal.
JournalMessage Rolled_Back_Notice(std::string_view data, std::string_view journal);
JournalMessage Overwrite_Question(std::string_view data, std::string_view journal);
// A journal, or something at its name, that was not used and is kept.
JournalMessage Kept_Notice(std::string_view data, std::string_view journal,
                           const JournalFinding& found);
void Set_Journal_Prompts(JournalPrompts prompts);
const JournalPrompts& Journal_Prompts();
