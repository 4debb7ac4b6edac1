#include "common/journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/file_error.h"
#include "platform/threads.h"

namespace dos = platform::dos;

namespace {

// 03: the old bytes first, the plan after them (01 and 02 journals are
// left alone as a stranger's).
constexpr char kMagic[8] = {'K', 'R', 'V', 'J', 'N', 'L', '0', '3'};
constexpr char kEnd[8] = {'K', 'R', 'V', 'J', 'E', 'N', 'D', '1'};
// The old bytes start on a page of their own.
constexpr int64_t kOldAt = 4096;
constexpr std::size_t kHeaderWords = 5;  // record size, old length, new length, segments, hashes
// After the plan: its checksum, where it starts, the end mark. It starts at
// a multiple of this, so that it never spans two sectors of the disk: a
// trailer is either all there or not (the plan is padded with zeros).
constexpr std::size_t kTrailer = 24;
constexpr uint64_t kTrailerAlign = 32;
constexpr std::size_t kChunk = 1 << 20;
// Old bytes are written this many at a time; as many handed in at once go
// straight from the caller's memory.
constexpr std::size_t kDraftBuffer = 2 << 20;
constexpr std::size_t kDirect = 256 << 10;
constexpr int64_t kPiece = kJournalPiece;
constexpr uint64_t kPieceBytes = kJournalPiece;

// Calls f(from, to) for each piece of [start, end): split at every multiple
// of kPiece.
template <typename F>
void For_Each_Piece(int64_t start, int64_t end, F f) {
  for (int64_t from = start; from < end;) {
    int64_t to = std::min(end, (from / kPiece + 1) * kPiece);
    f(from, to);
    from = to;
  }
}

void Put_Word(std::string& out, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  out.append(b, 8);
}

uint64_t Get_Word(std::string_view in, std::size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  return v;
}

// The plan's checksum: of the mark, the plan and where it starts. The old
// bytes need none: they are flushed before the plan is written.
uint64_t Checksum(std::string_view plan, uint64_t at) {
  Hasher h;
  h.Add(kMagic, 8);
  h.Add(plan.data(), plan.size());
  h.Add(&at, sizeof at);
  return h.Value();
}

struct Parsed {
  JournalPlan Plan;
  dos::File File;  // the journal, for its old bytes
};

bool Read_Exactly(dos::File& f, int64_t at, char* out, std::size_t n) {
  std::size_t got = 0;
  return dos::Read_At(f, at, out, n, got) == 0 && got == n;
}

std::string Bytes_Text(int64_t n) {
  return Byte_Count(n);
}

JournalFinding Found(JournalState state, std::string detail = {}) {
  return JournalFinding{state, std::move(detail)};
}

// Words past this are no length or offset a file could have: a sum of a
// few of them cannot overflow.
constexpr uint64_t kLargest = uint64_t{1} << 60;

// The journal at `path`, judged, its plan parsed into p when it is whole.
// With `data` (its records record_size bytes; 0: any), Whole only when it
// fits that file as it is now. Nothing is allocated by a size the journal
// states before that size is checked against the journal's real one and
// against the data file.
JournalFinding Judge(const std::string& path, Parsed& p, dos::File* data, int64_t record_size) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Found(JournalState::None);
  if (!S_ISREG(st.st_mode)) {
    std::string kind = dos::Kind_Of_Entry(path, false);
    return Found(JournalState::Not_A_File, kind.empty() ? "not a plain file" : kind);
  }
  if (int err = dos::Open_No_Follow_For_Reading(path, p.File)) {
    if (err == ENOENT) return Found(JournalState::None);
    if (err == dos::kNot_A_Plain_File || err == ELOOP) {
      std::string kind = dos::Kind_Of_Entry(path, false);
      return Found(JournalState::Not_A_File, kind.empty() ? "not a plain file" : kind);
    }
    return Found(JournalState::Foreign, std::string("unreadable (") + std::strerror(err) + ")");
  }
  int64_t length = 0;
  if (int err = dos::Length(p.File, length))
    return Found(JournalState::Foreign, std::string("unreadable (") + std::strerror(err) + ")");
  // What a rebuild's create leaves before its mark is on the disk.
  if (length == 0) return Found(JournalState::Torn, "empty");
  char mark[8];
  const std::size_t mark_n = static_cast<std::size_t>(std::min<int64_t>(length, 8));
  if (!Read_Exactly(p.File, 0, mark, mark_n)) return Found(JournalState::Foreign, "unreadable");
  if (std::memcmp(mark, kMagic, mark_n) != 0)
    return Found(JournalState::Foreign, "not a Krovnest journal");
  const std::size_t head = 8 * kHeaderWords;
  // Too short for a plan, or no end mark: the plan never finished. The end
  // mark is written only once the plan is on the disk, and the data file
  // only once the end mark is: the data file was never touched.
  if (length < kOldAt + static_cast<int64_t>(head + kTrailer))
    return Found(JournalState::Torn, "its plan never finished");
  char trailer[kTrailer];
  if (!Read_Exactly(p.File, length - static_cast<int64_t>(kTrailer), trailer, kTrailer))
    return Found(JournalState::Foreign, "unreadable");
  if (std::memcmp(trailer + 16, kEnd, 8) != 0)
    return Found(JournalState::Torn, "its plan never finished");

  // Finished: from here on anything that does not hold is damage, kept.
  const std::string_view tail(trailer, kTrailer);
  const uint64_t at = Get_Word(tail, 8);
  const uint64_t plan_end = static_cast<uint64_t>(length) - kTrailer;
  if (at < static_cast<uint64_t>(kOldAt) || at > plan_end || plan_end - at < head)
    return Found(JournalState::Damaged, "its plan is not where it says");
  char words[8 * kHeaderWords];
  if (!Read_Exactly(p.File, static_cast<int64_t>(at), words, head))
    return Found(JournalState::Foreign, "unreadable");
  const std::string_view header(words, head);
  const uint64_t record = Get_Word(header, 0), old_length = Get_Word(header, 8),
                 new_length = Get_Word(header, 16), segments = Get_Word(header, 24),
                 hashes = Get_Word(header, 32);
  // The plan's size follows from its counts; with the few bytes of padding
  // that put the trailer in one sector, it is what lies between.
  const uint64_t region = plan_end - at;
  if (segments > region / 24 || hashes > region / 8 || head + segments * 24 + hashes * 8 > region ||
      region - (head + segments * 24 + hashes * 8) >= kTrailerAlign)
    return Found(JournalState::Damaged, "its size does not match its plan");
  if (record == 0 || record > kLargest || old_length > kLargest || new_length > kLargest)
    return Found(JournalState::Damaged, "its lengths are not a file's");
  const uint64_t old_total = at - static_cast<uint64_t>(kOldAt);

  // Against the data file, before the plan is read.
  int64_t now = -1;
  if (data) {
    if (int err = dos::Length(*data, now))
      return Found(JournalState::Foreign,
                   std::string("unreadable: the data file is (") + std::strerror(err) + ")");
    if (record_size > 0 && static_cast<int64_t>(record) != record_size)
      return Found(JournalState::Misfit, "its records are " + std::to_string(record) +
                                             " bytes, the file's " + std::to_string(record_size));
    // A rebuild cut short leaves the file between its old length and its
    // new one (another program may have appended since): never shorter.
    if (static_cast<uint64_t>(now) < std::min(old_length, new_length))
      return Found(JournalState::Misfit,
                   "it is for " +
                       Bytes_Text(static_cast<int64_t>(std::min(old_length, new_length))) +
                       " or more; the file has " + std::to_string(now));
  }
  if (old_total > old_length)
    return Found(JournalState::Misfit, "it holds more old bytes than the file had");
  // Every run is at least a record long (the bytes cut off the end at least a byte).
  const uint64_t longest = std::max(old_length, new_length);
  if (segments > longest / record + 2 || hashes > longest / kPieceBytes + 2 * segments + 2)
    return Found(JournalState::Misfit, "it has more runs than its file could have");

  std::string bytes(static_cast<std::size_t>(region), '\0');
  if (!Read_Exactly(p.File, static_cast<int64_t>(at), bytes.data(), bytes.size()))
    return Found(JournalState::Foreign, "unreadable");
  if (Checksum(bytes, at) != Get_Word(tail, 0))
    return Found(JournalState::Damaged, "its checksum does not match");
  for (std::size_t k = head + segments * 24 + hashes * 8; k < bytes.size(); ++k)
    if (bytes[k] != 0) return Found(JournalState::Damaged, "its plan's padding is not blank");

  JournalPlan& plan = p.Plan;
  plan.Record_Size = static_cast<int64_t>(record);
  plan.Old_Length = static_cast<int64_t>(old_length);
  plan.New_Length = static_cast<int64_t>(new_length);
  plan.Segments.reserve(static_cast<std::size_t>(segments));
  std::size_t k = head;
  uint64_t old_sum = 0, pieces = 0, cut_off = 0, previous_end = 0;
  for (uint64_t i = 0; i < segments; ++i, k += 24) {
    const uint64_t offset = Get_Word(bytes, k), was = Get_Word(bytes, k + 8),
                   will = Get_Word(bytes, k + 16);
    // Each run within the lengths the plan states, after the one before.
    if (offset > longest || was > kLargest || will > kLargest ||
        (was > 0 && offset + was > old_length) || (will > 0 && offset + will > new_length) ||
        offset < previous_end)
      return Found(JournalState::Misfit, "a run of it lies past the lengths it states");
    const uint64_t end = offset + std::max(was, will);
    previous_end = end;
    old_sum += was;
    // The old bytes past the new end must all be there to give back.
    if (old_length > new_length && offset + was > new_length)
      cut_off += offset + was - std::max(offset, new_length);
    // Counted, not walked: a run may be long.
    if (end > offset) pieces += (end - 1) / kPieceBytes - offset / kPieceBytes + 1;
    if (pieces > hashes) return Found(JournalState::Misfit, "its hashes do not match its runs");
    const int64_t from = static_cast<int64_t>(offset);
    plan.Segments.push_back(
        JournalSegment{from, static_cast<int64_t>(was), static_cast<int64_t>(will)});
  }
  if (old_sum != old_total)
    return Found(JournalState::Misfit, "its runs do not add up to the old bytes it holds");
  if (pieces != hashes) return Found(JournalState::Misfit, "its hashes do not match its runs");
  if (old_length > new_length && cut_off != old_length - new_length)
    return Found(JournalState::Misfit, "it lacks old bytes the rebuild cut off");
  plan.New_Hashes.reserve(static_cast<std::size_t>(hashes));
  for (uint64_t i = 0; i < hashes; ++i, k += 8) plan.New_Hashes.push_back(Get_Word(bytes, k));
  return Found(JournalState::Whole);
}

FileError Fail(std::string_view operation, std::string_view file, int code) {
  return File_Failure(operation, file, code);
}

// Every piece of every segment holds either its old bytes or the new ones,
// and the length is one the rebuild could have left.
bool Only_The_Rebuilds_Bytes(dos::File& data, Parsed& p, FileError& e, RollbackNames names) {
  const JournalPlan& plan = p.Plan;
  int64_t length = 0;
  if (int err = dos::Length(data, length)) {
    e = Fail("read the length of", names.Data, err);
    return false;
  }
  if (length < std::min(plan.Old_Length, plan.New_Length) ||
      length > std::max(plan.Old_Length, plan.New_Length) ||
      (plan.New_Length < plan.Old_Length && length != plan.Old_Length && length != plan.New_Length))
    return false;
  int64_t old_at = kOldAt;
  std::size_t hash = 0;
  std::vector<char> now(kChunk), old(kChunk);
  for (const JournalSegment& s : plan.Segments) {
    const int64_t end = s.Offset + std::max(s.Old_Length, s.New_Length);
    // A chunk at a time, each ending on a piece's end.
    for (int64_t from = s.Offset; from < end;) {
      const int64_t to = std::min(end, (from + static_cast<int64_t>(kChunk)) / kPiece * kPiece);
      const int64_t here = std::clamp<int64_t>(std::min(to, length) - from, 0, to - from);
      const int64_t old_here = std::clamp<int64_t>(s.Offset + s.Old_Length - from, 0, to - from);
      std::size_t got = 0;
      if (int err = dos::Read_At(data, from, now.data(), static_cast<std::size_t>(here), got)) {
        e = Fail("read", names.Data, err);
        return false;
      }
      if (old_here > 0 && !Read_Exactly(p.File, old_at + (from - s.Offset), old.data(),
                                        static_cast<std::size_t>(old_here))) {
        e = Fail("read", names.Journal, EIO);
        return false;
      }
      bool ours = true;
      For_Each_Piece(from, to, [&](int64_t a, int64_t b) {
        const std::size_t h = hash++;
        if (!ours) return;
        const std::size_t k = static_cast<std::size_t>(a - from);
        const int64_t cur_n = std::clamp<int64_t>(static_cast<int64_t>(got) - (a - from), 0, b - a);
        const int64_t old_n = std::clamp<int64_t>(old_here - (a - from), 0, b - a);
        const int64_t new_n = std::clamp<int64_t>(s.Offset + s.New_Length - a, 0, b - a);
        const bool is_old = cur_n == old_n && std::memcmp(now.data() + k, old.data() + k,
                                                          static_cast<std::size_t>(cur_n)) == 0;
        const bool is_new =
            cur_n == new_n &&
            Hash_Bytes(now.data() + k, static_cast<std::size_t>(cur_n)) == plan.New_Hashes[h];
        if (!is_old && !is_new) ours = false;
      });
      if (!ours) return false;
      from = to;
    }
    old_at += s.Old_Length;
  }
  return true;
}

}  // namespace

uint64_t Hash_Bytes(const void* data, std::size_t n) {
  Hasher h;
  h.Add(data, n);
  return h.Value();
}

void Add_Segment(JournalPlan& plan, int64_t offset, int64_t old_length, const char* bytes,
                 int64_t new_length) {
  plan.Segments.push_back(JournalSegment{offset, old_length, new_length});
  For_Each_Piece(offset, offset + std::max(old_length, new_length), [&](int64_t from, int64_t to) {
    int64_t n = std::max<int64_t>(0, std::min(to, offset + new_length) - from);
    plan.New_Hashes.push_back(n > 0
                                  ? Hash_Bytes(bytes + (from - offset), static_cast<std::size_t>(n))
                                  : Hash_Bytes("", 0));
  });
}

FileError JournalDraft::Start() {
  if (path_.empty()) {
    // No folder to put it in: the data file is not a plain file.
    FileError e = Fail("create", names_.Journal, dos::kNot_A_Plain_File);
    e.Reason = std::string(names_.Data) + " is not a plain file";
    return e;
  }
  if (int err = dos::Create_Exclusive(path_, 0666, file_)) {
    FileError e = Fail("create", names_.Journal, err);
    if (err == EEXIST) {
      // A torn one is another rebuild's, still planning (or one cut short
      // that the next open removes).
      e.Reason = Journal_State(path_) == JournalState::Torn
                     ? "Another rebuild of the file is running"
                     : "A file of that name is in the way";
    }
    return e;
  }
  file_end_ = 8;
  // The mark first, on disk before the rest: a journal cut short anywhere
  // after it is still known for ours (and torn), never taken for a stranger's.
  if (int err = dos::Write_At(file_, 0, kMagic, 8)) return Fail("write", names_.Journal, err);
  if (int err = dos::Sync(file_)) return Fail("flush to disk", names_.Journal, err);
  // The old bytes go to the disk from another thread while the plan goes on:
  // the flush at the seal has little left to wait for.
  writer_.emplace(file_);
  buf_.reserve(kDraftBuffer);
  return {};
}

// Where the next n old bytes go in the journal; they are counted written.
int64_t JournalDraft::Hand_Over(std::size_t n) {
  const int64_t at = kOldAt + written_;
  written_ += static_cast<int64_t>(n);
  file_end_ = std::max(file_end_, kOldAt + written_);
  return at;
}

void JournalDraft::Flush() {
  if (buf_.empty()) return;
  writer_->Write(Hand_Over(buf_.size()), std::move(buf_));
  buf_ = writer_->Spare();
  buf_.reserve(kDraftBuffer);
}

std::vector<char> JournalDraft::Take_Buffer() {
  if (spares_.empty()) return {};
  std::vector<char> v = std::move(spares_.back());
  spares_.pop_back();
  v.clear();
  return v;
}

// The writer's first failure, once it has one.
FileError JournalDraft::Written() {
  if (int err = writer_->Failed()) error_ = Fail("write", names_.Journal, err);
  return error_;
}

FileError JournalDraft::Add(const char* old, std::size_t n, bool stable) {
  if (error_) return error_;
  if (!file_.Is_Open() && (error_ = Start())) return error_;
  size_ += static_cast<int64_t>(n);
  if (stable && buf_.empty() && n >= kDirect) {
    writer_->Write(Hand_Over(n), old, n);
    return Written();
  }
  while (n > 0) {
    const std::size_t take = std::min(n, kDraftBuffer - buf_.size());
    buf_.insert(buf_.end(), old, old + take);
    old += take;
    n -= take;
    if (buf_.size() == kDraftBuffer) Flush();
  }
  return Written();
}

void JournalDraft::Rewind(int64_t bytes) {
  if (bytes >= size_) return;
  if (bytes >= written_) {
    buf_.resize(static_cast<std::size_t>(bytes - written_));
  } else {
    // Handed to the writer already: the bytes that follow go over them.
    buf_.clear();
    written_ = bytes;
  }
  size_ = bytes;
}

FileError JournalDraft::Seal(const JournalPlan& plan) {
  if (error_) return error_;
  if (!file_.Is_Open() && (error_ = Start())) return error_;
  Flush();
  // Nothing more is added: the buffers go on to the rebuild's writes of the
  // new bytes (fresh ones would cost a small file a page fault a page).
  if (buf_.capacity() > 0) spares_.push_back(std::move(buf_));
  buf_ = std::vector<char>();
  const int err = writer_->Wait();
  if (std::vector<char> s = writer_->Spare(); s.capacity() > 0) spares_.push_back(std::move(s));
  writer_.reset();
  if (err) return error_ = Fail("write", names_.Journal, err);
  // The plan after the old bytes, written a chunk at a time (its hashes
  // alone come to a sixty-fourth of the file) and hashed as it goes for its
  // checksum; then room for the trailer, blank. Both flushed before the
  // trailer is written: a journal with its end mark has its plan and its
  // old bytes on the disk, and one without it is torn (the data file is
  // written only once the trailer is on the disk).
  const uint64_t at = static_cast<uint64_t>(kOldAt + size_);
  int64_t pos = static_cast<int64_t>(at);
  Hasher sum;
  sum.Add(kMagic, 8);
  std::string out;
  auto put = [&](bool last) -> int {
    if (!last && out.size() < kChunk) return 0;
    sum.Add(out.data(), out.size());
    if (last) out.append(kTrailer, '\0');
    if (int e = dos::Write_At(file_, pos, out.data(), out.size())) return e;
    pos += static_cast<int64_t>(out.size());
    out.clear();
    return 0;
  };
  int err_plan = 0;
  Put_Word(out, static_cast<uint64_t>(plan.Record_Size));
  Put_Word(out, static_cast<uint64_t>(plan.Old_Length));
  Put_Word(out, static_cast<uint64_t>(plan.New_Length));
  Put_Word(out, plan.Segments.size());
  Put_Word(out, plan.New_Hashes.size());
  for (const JournalSegment& s : plan.Segments) {
    Put_Word(out, static_cast<uint64_t>(s.Offset));
    Put_Word(out, static_cast<uint64_t>(s.Old_Length));
    Put_Word(out, static_cast<uint64_t>(s.New_Length));
    if ((err_plan = put(false))) break;
  }
  for (std::size_t k = 0; !err_plan && k < plan.New_Hashes.size(); ++k) {
    Put_Word(out, plan.New_Hashes[k]);
    err_plan = put(false);
  }
  if (!err_plan) {
    // Zeros up to where the trailer may start: it never spans two sectors.
    const uint64_t plan_end = static_cast<uint64_t>(pos) + out.size();
    out.append(static_cast<std::size_t>((kTrailerAlign - plan_end % kTrailerAlign) % kTrailerAlign),
               '\0');
    err_plan = put(true);
  }
  if (err_plan) return error_ = Fail("write", names_.Journal, err_plan);
  const int64_t trailer_at = pos - static_cast<int64_t>(kTrailer);
  // The plan's end is the file's end: bytes a rewind left behind go.
  if (file_end_ > pos) {
    if (int e = dos::Truncate(file_, pos)) return error_ = Fail("write", names_.Journal, e);
  }
  if (int e = dos::Sync(file_)) return error_ = Fail("flush to disk", names_.Journal, e);
  sum.Add(&at, sizeof at);
  Put_Word(out, sum.Value());
  Put_Word(out, at);
  out.append(kEnd, 8);
  if (int e = dos::Write_At(file_, trailer_at, out.data(), out.size()))
    return error_ = Fail("write", names_.Journal, e);
  if (int e = dos::Sync(file_)) return error_ = Fail("flush to disk", names_.Journal, e);
  if (int e = file_.Close()) return error_ = Fail("close", names_.Journal, e);
  // The journal's name must be on disk too before the data file changes.
  if (int e = dos::Sync_Directory(dos::Directory_Of(path_)))
    return error_ = Fail("flush the folder of", names_.Journal, e);
  sealed_ = true;
  return {};
}

void JournalDraft::Abandon() {
  if (sealed_) return;
  const bool made = file_.Is_Open() || file_end_ > 0;
  writer_.reset();
  mapped_.Unmap();
  (void)file_.Close();
  if (made) (void)dos::Remove(path_);
  file_end_ = 0;
}

FileError JournalDraft::Wait_Written() {
  if (error_ || !file_.Is_Open()) return error_;
  Flush();
  if (int err = writer_->Wait()) error_ = Fail("write", names_.Journal, err);
  return error_;
}

FileError JournalDraft::Map_Old(const char*& old) {
  old = nullptr;
  if (FileError e = Wait_Written()) return e;
  if (!file_.Is_Open()) return {};
  if (int err = mapped_.Map(file_, kOldAt + size_))
    return error_ = Fail("read", names_.Journal, err);
  if (mapped_.Data()) old = mapped_.Data() + kOldAt;
  return {};
}

FileError JournalDraft::Still_In(dos::File& data, const std::vector<JournalSegment>& segments,
                                 const char* held, int64_t held_length, bool& changed,
                                 const char* now_mapped, int64_t now_length) {
  changed = false;
  if (error_) return error_;
  if (file_.Is_Open()) {
    Flush();
    if (int err = writer_->Wait()) return error_ = Fail("write", names_.Journal, err);
  }
  // Chunks compared each on its own, by a few threads at once; small, since
  // the rebuild's other memory is still held.
  constexpr std::size_t kCompare = 256 << 10;
  struct Piece {
    int64_t At, Journal_At;
    std::size_t Size;
  };
  std::vector<Piece> pieces;
  int64_t journal_at = kOldAt;
  std::size_t largest = 0;
  for (const JournalSegment& s : segments) {
    for (int64_t o = 0; o < s.Old_Length;) {
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(s.Old_Length - o, kCompare));
      pieces.push_back(Piece{s.Offset + o, journal_at + o, n});
      largest = std::max(largest, n);
      o += static_cast<int64_t>(n);
    }
    journal_at += s.Old_Length;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> differs{false};
  std::mutex failed;
  FileError e;
  auto work = [&] {
    // As large as the largest piece, not cleared: a small file's compare
    // takes no more fresh pages than it reads.
    std::unique_ptr<char[]> now_buffer, old_buffer;
    for (std::size_t k; !differs && (k = next++) < pieces.size();) {
      const Piece& p = pieces[k];
      FileError fe;
      const char* now = nullptr;
      if (now_mapped && p.At + static_cast<int64_t>(p.Size) <= now_length) {
        now = now_mapped + p.At;
        if (int err = dos::Mapped_Read()) fe = Fail("read", names_.Data, err);
      } else {
        if (!now_buffer) now_buffer = std::make_unique_for_overwrite<char[]>(largest);
        now = now_buffer.get();
        std::size_t got = 0;
        if (int err = dos::Read_At(data, p.At, now_buffer.get(), p.Size, got)) {
          fe = Fail("read", names_.Data, err);
        } else if (got < p.Size) {
          fe = Fail("read", names_.Data, EIO);
          fe.Reason = "The file ended before the record did";
        }
      }
      if (fe) {
        std::lock_guard<std::mutex> lock(failed);
        if (!e) e = fe;
        differs = true;
        return;
      }
      const std::size_t in_held =
          static_cast<std::size_t>(std::clamp<int64_t>(held_length - p.At, 0, p.Size));
      if (in_held > 0 && std::memcmp(now, held + p.At, in_held) != 0) differs = true;
      if (in_held < p.Size) {
        // The rest against the journal's copy: mapped, or read.
        const std::size_t rest = p.Size - in_held;
        const int64_t from = p.Journal_At + static_cast<int64_t>(in_held);
        if (!mapped_.Data() && !old_buffer)
          old_buffer = std::make_unique_for_overwrite<char[]>(largest);
        const char* was = mapped_.Data() ? mapped_.Data() + from : old_buffer.get();
        if (!mapped_.Data()) {
          std::size_t n = 0;
          int err = dos::Read_At(file_, from, old_buffer.get(), rest, n);
          if (err != 0 || n < rest) {
            std::lock_guard<std::mutex> lock(failed);
            if (!e) e = Fail("read", names_.Journal, err ? err : EIO);
            differs = true;
            return;
          }
        }
        if (std::memcmp(now + in_held, was, rest) != 0) differs = true;
      }
    }
  };
  const std::size_t threads = std::min<std::size_t>(
      {4, std::max(1u, std::thread::hardware_concurrency()), pieces.size() / 8 + 1});
  platform::On_Threads(threads, [&](std::size_t) { work(); });
  if (e) return e;
  changed = differs;
  return {};
}

JournalState Journal_State(const std::string& path) {
  Parsed p;
  return Judge(path, p, nullptr, 0).State;
}

JournalFinding Inspect_Journal(const std::string& path, dos::File* data, int64_t record_size) {
  Parsed p;
  return Judge(path, p, data, record_size);
}

RollBackResult Roll_Back(dos::File& data, const std::string& path, RollbackNames names,
                         int64_t record_size, bool check, const std::function<bool()>& ask) {
  using Done = RollBackResult::Done;
  RollBackResult r;
  Parsed p;
  // What is there now, under the caller's lock: not what was seen before.
  r.Found = Judge(path, p, &data, record_size);
  const std::string dir = dos::Directory_Of(path);
  switch (r.Found.State) {
    case JournalState::None:
      return r;
    case JournalState::Torn:
      // Cut short before its plan was on the disk: the data file was never written.
      p.File.Close();
      if (int err = dos::Remove(path)) {
        r.Error = Fail("remove", names.Journal, err);
        r.What = Done::Kept;
        return r;
      }
      r.What = Done::Torn_Removed;
      if (int err = dos::Sync_Directory(dir))
        r.Error = Fail("flush the folder of", names.Journal, err);
      return r;
    case JournalState::Whole:
      break;
    default:
      r.What = Done::Kept;
      return r;
  }
  if (check) {
    FileError e;
    bool ours = Only_The_Rebuilds_Bytes(data, p, e, names);
    if (e) {
      r.Error = e;
      r.What = Done::Kept;
      return r;
    }
    if (!ours && !(ask && ask())) {
      r.What = Done::Declined;
      return r;
    }
  }
  // From the first write on, the journal is needed until the end.
  r.What = Done::Kept;
  int64_t length = 0;
  if (int err = dos::Length(data, length)) {
    r.Error = Fail("read the length of", names.Data, err);
    return r;
  }
  int64_t at = kOldAt;
  std::vector<char> buf(kChunk);
  for (const JournalSegment& s : p.Plan.Segments) {
    for (int64_t o = 0; o < s.Old_Length;) {
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(s.Old_Length - o, kChunk));
      if (!Read_Exactly(p.File, at + o, buf.data(), n)) {
        r.Error = Fail("read", names.Journal, EIO);
        return r;
      }
      if (int err = dos::Write_At(data, s.Offset + o, buf.data(), n)) {
        r.Error = Fail("write", names.Data, err);
        return r;
      }
      o += static_cast<int64_t>(n);
    }
    at += s.Old_Length;
  }
  // What another program appended past the old end stays.
  if (length <= std::max(p.Plan.Old_Length, p.Plan.New_Length)) {
    if (int err = dos::Truncate(data, p.Plan.Old_Length)) {
      r.Error = Fail("write", names.Data, err);
      return r;
    }
  }
  if (int err = dos::Sync(data)) {
    r.Error = Fail("flush to disk", names.Data, err);
    return r;
  }
  p.File.Close();
  if (int err = dos::Remove(path)) {
    r.Error = Fail("remove", names.Journal, err);
    return r;
  }
  r.What = Done::Put_Back;
  if (int err = dos::Sync_Directory(dir)) r.Error = Fail("flush the folder of", names.Journal, err);
  return r;
}

FileError Roll_Back(dos::File& data, const std::string& path, RollbackNames names, bool check,
                    const std::function<bool()>& ask, bool& declined) {
  RollBackResult r = Roll_Back(data, path, names, 0, check, ask);
  declined = r.What == RollBackResult::Done::Declined;
  if (r.Error) return r.Error;
  if (r.What == RollBackResult::Done::Kept) {
    FileError e = Fail("put back", names.Journal, EINVAL);
    e.Reason = "It is not a journal Krovnest can use: " + r.Found.Detail;
    return e;
  }
  return {};
}

int Undo_Record_Replaceable(const std::string& path, bool& replaceable) {
  replaceable = false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    replaceable = errno == ENOENT;
    return replaceable ? 0 : errno;
  }
  if (!S_ISREG(st.st_mode)) return 0;
  dos::File f;
  if (int err = dos::Open_No_Follow_For_Reading(path, f)) {
    return err == ENOENT || err == ELOOP || err == dos::kNot_A_Plain_File ? 0 : err;
  }
  char mark[8];
  std::size_t got = 0;
  if (int err = dos::Read_At(f, 0, mark, 8, got)) return err;
  replaceable = got == 8 && std::memcmp(mark, kMagic, 8) == 0;
  return 0;
}

namespace {

// The hashes of a segment's pieces, its new bytes handed in in order (a
// run too long to hold): the same as Add_Segment gives.
class SegmentHashes {
 public:
  SegmentHashes(JournalPlan& plan, int64_t offset, int64_t old_length, int64_t new_length)
      : plan_(plan),
        offset_(offset),
        at_(offset),
        new_end_(offset + new_length),
        end_(offset + std::max(old_length, new_length)) {
    plan.Segments.push_back(JournalSegment{offset, old_length, new_length});
  }
  void Feed(const char* p, int64_t n) {
    while (n > 0) {
      const int64_t stop = std::min((at_ / kPiece + 1) * kPiece, new_end_);
      const int64_t take = std::min(n, stop - at_);
      h_.Add(p, static_cast<std::size_t>(take));
      p += take;
      n -= take;
      at_ += take;
      if (at_ == stop) {
        plan_.New_Hashes.push_back(h_.Value());
        h_ = Hasher();
      }
    }
  }
  // The pieces past the new end: the hash of nothing.
  void Finish() {
    int64_t from = new_end_;
    if (new_end_ > offset_ && new_end_ % kPiece != 0) from = (new_end_ / kPiece + 1) * kPiece;
    For_Each_Piece(from, end_,
                   [&](int64_t, int64_t) { plan_.New_Hashes.push_back(Hash_Bytes("", 0)); });
  }

 private:
  JournalPlan& plan_;
  int64_t offset_, at_, new_end_, end_;
  Hasher h_;
};

// Where bytes of the undo's new content come from: the undo record's old
// bytes, or memory.
struct Source {
  int64_t Journal_At = -1;  // in the undo record, or
  const char* Memory = nullptr;
  int64_t Length = 0;
};

struct UndoRun {
  int64_t Offset = 0, Old_Length = 0, New_Length = 0;
  std::vector<Source> New;
};

// The most appended after the rebuild that undo carries along (held in
// memory while the old content goes back under it).
constexpr int64_t kMostAppended = 64 << 20;

}  // namespace

UndoResult Undo_Rebuild(dos::File& data, const std::string& undo_path,
                        const std::string& journal_path, RollbackNames names,
                        std::string_view undo_name, int64_t record_size) {
  using Done = UndoResult::Done;
  UndoResult r;
  Parsed p;
  r.Found = Judge(undo_path, p, nullptr, 0);
  switch (r.Found.State) {
    case JournalState::None:
      return r;
    case JournalState::Whole:
      break;
    case JournalState::Not_A_File:
    case JournalState::Foreign:
      r.What = Done::Not_Ours;
      return r;
    default:
      r.What = Done::Not_Ours;
      r.Found.Detail = "an undo record that is not whole (" + r.Found.Detail + ")";
      return r;
  }
  const JournalPlan& plan = p.Plan;
  if (plan.Record_Size != record_size) {
    r.What = Done::Not_Ours;
    r.Found.Detail = "an undo record of " + std::to_string(plan.Record_Size) + "-byte records";
    return r;
  }
  const std::string undo(undo_name);
  int64_t length = 0;
  if (int err = dos::Length(data, length)) {
    r.Error = Fail("read the length of", names.Data, err);
    return r;
  }
  r.Length_Before = length;
  auto fail = [&](FileError e) {
    if (e.Outcome.empty()) e.Outcome = Unchanged(names.Data);
    r.Error = std::move(e);
    return r;
  };

  // ---- Every byte the rebuild wrote still holds what it wrote.
  {
    std::vector<int64_t> rewritten;
    auto name_range = [&](int64_t from, int64_t to) {
      for (int64_t k = from / record_size; k * record_size < to; ++k)
        if (rewritten.empty() || rewritten.back() < k) rewritten.push_back(k);
    };
    std::size_t hash = 0;
    std::vector<char> now(kChunk);
    for (const JournalSegment& s : plan.Segments) {
      const int64_t end = s.Offset + std::max(s.Old_Length, s.New_Length);
      const int64_t new_end = s.Offset + s.New_Length;
      for (int64_t from = s.Offset; from < end;) {
        const int64_t to = std::min(end, (from + static_cast<int64_t>(kChunk)) / kPiece * kPiece);
        const int64_t want = std::clamp<int64_t>(std::min(to, new_end) - from, 0, to - from);
        std::size_t got = 0;
        if (want > 0) {
          if (int err = dos::Read_At(data, from, now.data(), static_cast<std::size_t>(want), got))
            return fail(Fail("read", names.Data, err));
        }
        For_Each_Piece(from, to, [&](int64_t a, int64_t b) {
          const std::size_t h = hash++;
          const int64_t new_n = std::clamp<int64_t>(new_end - a, 0, b - a);
          if (new_n == 0) return;
          const int64_t here =
              std::clamp<int64_t>(static_cast<int64_t>(got) - (a - from), 0, new_n);
          if (here != new_n || Hash_Bytes(now.data() + (a - from),
                                          static_cast<std::size_t>(here)) != plan.New_Hashes[h])
            name_range(a, a + new_n);
        });
        from = to;
      }
    }
    if (length < plan.New_Length) name_range(length, plan.New_Length);
    if (!rewritten.empty()) {
      std::sort(rewritten.begin(), rewritten.end());
      rewritten.erase(std::unique(rewritten.begin(), rewritten.end()), rewritten.end());
      r.Rewritten = std::move(rewritten);
      r.What = Done::Refused;
      return r;
    }
  }

  // ---- Planned: the old content up to its old length, then what was
  // appended after the rebuild's new end. Below the shorter of the two
  // lengths only the rebuild's runs differ; from there on, one run.
  const int64_t appended = length - plan.New_Length;
  if (appended > kMostAppended) {
    FileError e = Fail("undo the rebuild of", names.Data, EFBIG);
    e.Reason = "More than " + Byte_Count(kMostAppended) + " were appended since the rebuild";
    return fail(e);
  }
  std::vector<char> theirs;
  {
    theirs.resize(static_cast<std::size_t>(appended));
    std::size_t got = 0;
    if (appended > 0) {
      if (int err = dos::Read_At(data, plan.New_Length, theirs.data(), theirs.size(), got))
        return fail(Fail("read", names.Data, err));
      if (got != theirs.size()) return fail(Fail("read", names.Data, EIO));
    }
  }
  const int64_t m = std::min(plan.Old_Length, plan.New_Length);
  const int64_t target = plan.Old_Length + appended;
  std::vector<UndoRun> runs;
  int64_t journal_at = kOldAt;
  for (const JournalSegment& s : plan.Segments) {
    if (s.Offset < m) {
      const int64_t n = std::min(s.Offset + s.Old_Length, m) - s.Offset;
      if (n > 0) runs.push_back(UndoRun{s.Offset, n, n, {Source{journal_at, nullptr, n}}});
    } else if (s.Offset == m && s.Old_Length > 0) {
      // The old bytes a shortening rebuild cut off.
      UndoRun tail{m, length - m, target - m, {Source{journal_at, nullptr, s.Old_Length}}};
      if (appended > 0) tail.New.push_back(Source{-1, theirs.data(), appended});
      runs.push_back(std::move(tail));
    }
    journal_at += s.Old_Length;
  }
  if (plan.Old_Length < plan.New_Length) {
    UndoRun tail{m, length - m, target - m, {}};
    if (appended > 0) tail.New.push_back(Source{-1, theirs.data(), appended});
    runs.push_back(std::move(tail));
  }

  // ---- Journalled: the undo's own journal, as any rebuild's.
  JournalPlan undo_plan;
  undo_plan.Record_Size = record_size;
  undo_plan.Old_Length = length;
  undo_plan.New_Length = target;
  JournalDraft draft(journal_path, names);
  std::vector<char> buf(kChunk);
  // Calls f(bytes, n) over a run's new bytes, a chunk at a time.
  auto each_new = [&](const UndoRun& run, const auto& f) -> bool {
    for (const Source& src : run.New) {
      for (int64_t o = 0; o < src.Length;) {
        const int64_t n = std::min<int64_t>(src.Length - o, static_cast<int64_t>(kChunk));
        const char* bytes = src.Memory ? src.Memory + o : buf.data();
        if (!src.Memory &&
            !Read_Exactly(p.File, src.Journal_At + o, buf.data(), static_cast<std::size_t>(n)))
          return false;
        if (!f(bytes, n)) return false;
        o += n;
      }
    }
    return true;
  };
  for (const UndoRun& run : runs) {
    SegmentHashes hashes(undo_plan, run.Offset, run.Old_Length, run.New_Length);
    for (int64_t o = 0; o < run.Old_Length;) {
      const int64_t n = std::min<int64_t>(run.Old_Length - o, static_cast<int64_t>(kChunk));
      std::size_t got = 0;
      if (int err =
              dos::Read_At(data, run.Offset + o, buf.data(), static_cast<std::size_t>(n), got))
        return fail(Fail("read", names.Data, err));
      if (static_cast<int64_t>(got) != n) return fail(Fail("read", names.Data, EIO));
      if (FileError e = draft.Add(buf.data(), got)) return fail(e);
      o += n;
    }
    if (!each_new(run, [&](const char* b, int64_t n) {
          hashes.Feed(b, n);
          return true;
        }))
      return fail(Fail("read", undo, EIO));
    hashes.Finish();
  }
  if (dos::Beyond_Size_Limit(std::max({length, target, draft.Size()})))
    return fail(Fail("undo the rebuild of", names.Data, EFBIG));
  if (FileError e = draft.Seal(undo_plan)) return fail(e);

  // ---- Written: from here on every failure puts the file back.
  auto put_back = [&](FileError e) {
    bool declined = false;
    FileError back = Roll_Back(data, journal_path, names, false, {}, declined);
    e.Outcome = back ? std::string(names.Data) + " will be put back from " +
                           std::string(names.Journal) + " when it is next opened."
                     : Unchanged(names.Data);
    r.Error = std::move(e);
    return r;
  };
  // Lengthened first: a program appending without a lock lands after it.
  if (target > length) {
    if (int err = dos::Truncate(data, target)) return put_back(Fail("write", names.Data, err));
  }
  int write_err = 0;
  for (const UndoRun& run : runs) {
    int64_t at = run.Offset;
    if (!each_new(run, [&](const char* b, int64_t n) {
          write_err = dos::Write_At(data, at, b, static_cast<std::size_t>(n));
          at += n;
          return write_err == 0;
        }))
      return put_back(write_err ? Fail("write", names.Data, write_err) : Fail("read", undo, EIO));
  }
  if (target < length) {
    // What a program that does not lock appended meanwhile goes on after
    // the old content, and the file is cut the moment nothing more came.
    int64_t seen = length, to = target;
    for (;;) {
      int64_t now = 0;
      if (int err = dos::Length(data, now))
        return put_back(Fail("read the length of", names.Data, err));
      if (now <= seen) {
        if (int err = dos::Truncate(data, to)) return put_back(Fail("write", names.Data, err));
        break;
      }
      if (now - seen > kMostAppended) return put_back(Fail("write", names.Data, EFBIG));
      std::vector<char> more(static_cast<std::size_t>(now - seen));
      if (!Read_Exactly(data, seen, more.data(), more.size()))
        return put_back(Fail("read", names.Data, EIO));
      if (int err = dos::Write_At(data, to, more.data(), more.size()))
        return put_back(Fail("write", names.Data, err));
      to += now - seen;
      seen = now;
    }
  }
  if (int err = dos::Sync(data)) return put_back(Fail("flush to disk", names.Data, err));
  (void)dos::Length(data, r.Length_After);

  // ---- The commit: the undo record goes first (a kill after it puts back
  // the file from the journal as it was before the undo, with nothing left
  // to undo), then the journal.
  p.File.Close();
  const std::string dir = dos::Directory_Of(journal_path);
  if (int err = dos::Remove(undo_path)) return put_back(Fail("remove", undo, err));
  if (int err = dos::Sync_Directory(dir)) return put_back(Fail("flush the folder of", undo, err));
  r.What = Done::Undone;
  if (int err = dos::Remove(journal_path)) {
    r.Error = Fail("remove", names.Journal, err);
    r.Error.Outcome = std::string(names.Data) + " will be put back from " +
                      std::string(names.Journal) + " when it is next opened.";
    r.What = Done::Nothing;
    return r;
  }
  if (int err = dos::Sync_Directory(dir)) {
    r.Error = Fail("flush the folder of", names.Data, err);
    r.Error.Outcome =
        "The old " + std::string(names.Data) + " is in place but may not be on disk yet.";
  }
  return r;
}

JournalMessage Rolled_Back_Notice(std::string_view data, std::string_view journal) {
  // Appended, not added: GCC 12 warns of a false overlap otherwise.
  std::string title = " ";
  title.append(data).append(" Restored ");
  return {title, std::string(data) + " was being rebuilt when Krovnest was stopped.",
          "Its old content has been put back from " + std::string(journal) + ".",
          "Run the clean-up, sort or delete again if it is needed."};
}

JournalMessage Overwrite_Question(std::string_view data, std::string_view journal) {
  std::string title = " ";
  title.append(data).append(" Restore ");
  return {title, std::string(data) + " was being rebuilt when Krovnest was stopped,",
          "and another program has written to it since. Put back its",
          "old content from " + std::string(journal) + " over those writes?"};
}

JournalMessage Kept_Notice(std::string_view data, std::string_view journal,
                           const JournalFinding& found) {
  const std::string j(journal), d(data);
  std::string title = " ";
  title.append(journal).append(" Not Used ");
  std::string detail = found.Detail;
  if (!detail.empty())
    detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
  switch (found.State) {
    case JournalState::Damaged:
    case JournalState::Misfit:
      return {title,
              j + (found.State == JournalState::Damaged ? " is damaged" : " does not fit " + d) +
                  "; it was not used.",
              detail + ".", "Look at both files, then move or remove " + j + " by hand."};
    case JournalState::Not_A_File:
      return {title, j + " is " + found.Detail + ", not a journal.",
              "It was left alone; " + d + " is read as it is.",
              "Look at it, then move or remove it by hand."};
    default:
      return {title, j + " is " + found.Detail + ".",
              "It was left alone; " + d + " is read as it is.",
              "Look at it, then move or remove it by hand."};
  }
}

namespace {
// Until the editor or the command line says how to tell and ask: nothing
// told, and a file holding writes the rebuild never made is kept as it is.
JournalPrompts g_prompts{[](const JournalMessage&) {}, [](const JournalMessage&) { return false; }};
}  // namespace

void Set_Journal_Prompts(JournalPrompts prompts) {
  g_prompts = std::move(prompts);
}

const JournalPrompts& Journal_Prompts() {
  return g_prompts;
}
