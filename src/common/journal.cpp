#include "common/journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/file_error.h"

namespace dos = platform::dos;

namespace {

// 02: the four-lane hash (01 journals are left alone as a stranger's).
constexpr char kMagic[8] = {'K', 'R', 'V', 'J', 'N', 'L', '0', '2'};
constexpr char kEnd[8] = {'K', 'R', 'V', 'J', 'E', 'N', 'D', '1'};
constexpr std::size_t kHeaderWords = 5;  // record size, old length, new length, segments, hashes
constexpr std::size_t kChunk = 1 << 20;
constexpr int64_t kPiece = kJournalPiece;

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

uint64_t Get_Word(const std::string& in, std::size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  return v;
}

// A journal's checksum, from the hash of what comes before its old bytes
// and the hash of those.
uint64_t Checksum(uint64_t head, uint64_t old) {
  Hasher h;
  h.Add(&head, sizeof head);
  h.Add(&old, sizeof old);
  return h.Value();
}

struct Parsed {
  JournalPlan Plan;
  std::string Bytes;
  std::size_t Old_At = 0;  // where the old bytes start in Bytes
};

bool Read_Whole(const std::string& path, std::string& out) {
  dos::File f;
  if (dos::Open_No_Follow(path, f) != 0) return false;
  int64_t length = 0;
  if (dos::Length(f, length) != 0) return false;
  out.resize(static_cast<std::size_t>(length));
  std::size_t got = 0;
  if (dos::Read_At(f, 0, out.data(), out.size(), got) != 0) return false;
  out.resize(got);
  return true;
}

// A finished journal, every length in it consistent with its size.
bool Parse(std::string bytes, Parsed& p) {
  const std::size_t head = 8 + 8 * kHeaderWords;
  if (bytes.size() < head + 16 || std::memcmp(bytes.data(), kMagic, 8) != 0) return false;
  if (std::memcmp(bytes.data() + bytes.size() - 8, kEnd, 8) != 0) return false;
  JournalPlan& plan = p.Plan;
  plan.Record_Size = static_cast<int64_t>(Get_Word(bytes, 8));
  plan.Old_Length = static_cast<int64_t>(Get_Word(bytes, 16));
  plan.New_Length = static_cast<int64_t>(Get_Word(bytes, 24));
  uint64_t segments = Get_Word(bytes, 32), hashes = Get_Word(bytes, 40);
  if (plan.Record_Size <= 0 || segments > bytes.size() / 24 || hashes > bytes.size() / 8)
    return false;
  std::size_t at = head;
  if (at + segments * 24 + hashes * 8 > bytes.size() - 16) return false;
  uint64_t old_total = 0, pieces = 0;
  for (uint64_t i = 0; i < segments; ++i, at += 24) {
    JournalSegment s{static_cast<int64_t>(Get_Word(bytes, at)),
                     static_cast<int64_t>(Get_Word(bytes, at + 8)),
                     static_cast<int64_t>(Get_Word(bytes, at + 16))};
    if (s.Offset < 0 || s.Old_Length < 0 || s.New_Length < 0) return false;
    old_total += static_cast<uint64_t>(s.Old_Length);
    For_Each_Piece(s.Offset, s.Offset + std::max(s.Old_Length, s.New_Length),
                   [&](int64_t, int64_t) { ++pieces; });
    plan.Segments.push_back(s);
  }
  if (pieces != hashes) return false;
  for (uint64_t i = 0; i < hashes; ++i, at += 8) plan.New_Hashes.push_back(Get_Word(bytes, at));
  if (at + old_total != bytes.size() - 16) return false;
  Hasher before_old, old;
  before_old.Add(bytes.data(), at);
  old.Add(bytes.data() + at, static_cast<std::size_t>(old_total));
  if (Checksum(before_old.Value(), old.Value()) != Get_Word(bytes, bytes.size() - 16)) return false;
  p.Old_At = at;
  p.Bytes = std::move(bytes);
  return true;
}

FileError Fail(std::string_view operation, std::string_view file, int code) {
  return File_Failure(operation, file, code);
}

// Every slot of every segment holds either its old bytes or the new ones,
// and the length is one the rebuild could have left.
bool Only_The_Rebuilds_Bytes(dos::File& data, const Parsed& p, FileError& e,
                             std::string_view name) {
  const JournalPlan& plan = p.Plan;
  int64_t length = 0;
  if (int err = dos::Length(data, length)) {
    e = Fail("read the length of", name, err);
    return false;
  }
  if (length < std::min(plan.Old_Length, plan.New_Length) ||
      length > std::max(plan.Old_Length, plan.New_Length) ||
      (plan.New_Length < plan.Old_Length && length != plan.Old_Length && length != plan.New_Length))
    return false;
  std::size_t old_at = p.Old_At, hash = 0;
  std::string now(static_cast<std::size_t>(kPiece), '\0');
  bool ours = true;
  for (const JournalSegment& s : plan.Segments) {
    const int64_t end = s.Offset + std::max(s.Old_Length, s.New_Length);
    For_Each_Piece(s.Offset, end, [&](int64_t from, int64_t to) {
      const std::size_t h = hash++;
      if (!ours || e) return;
      int64_t here = std::max<int64_t>(0, std::min(to, length) - from);
      std::size_t got = 0;
      if (int err = dos::Read_At(data, from, now.data(), static_cast<std::size_t>(here), got)) {
        e = Fail("read", name, err);
        return;
      }
      std::string_view cur(now.data(), got);
      const int64_t o = from - s.Offset;
      int64_t old_here = std::max<int64_t>(0, std::min(to, s.Offset + s.Old_Length) - from);
      int64_t new_here = std::max<int64_t>(0, std::min(to, s.Offset + s.New_Length) - from);
      std::string_view old(p.Bytes.data() + old_at + o, static_cast<std::size_t>(old_here));
      bool is_new = static_cast<int64_t>(got) == new_here &&
                    Hash_Bytes(cur.data(), cur.size()) == plan.New_Hashes[h];
      if (cur != old && !is_new) ours = false;
    });
    old_at += static_cast<std::size_t>(s.Old_Length);
  }
  return ours && !e;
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

FileError Write_Journal(dos::File& data, const std::string& path, RollbackNames names,
                        const JournalPlan& plan, bool& changed) {
  changed = false;
  const std::string_view journal_name = names.Journal;
  dos::File j;
  if (int err = dos::Create_Exclusive(path, 0666, j)) return Fail("create", journal_name, err);
  // The mark first, on disk before the rest: a journal cut short anywhere
  // after it is still known for ours (and torn), never taken for a stranger's.
  if (int err = dos::Write_At(j, 0, kMagic, 8)) {
    j.Close();
    (void)dos::Remove(path);
    return Fail("write", journal_name, err);
  }
  if (int err = dos::Sync(j)) {
    j.Close();
    (void)dos::Remove(path);
    return Fail("flush to disk", journal_name, err);
  }
  std::string buf;
  Put_Word(buf, static_cast<uint64_t>(plan.Record_Size));
  Put_Word(buf, static_cast<uint64_t>(plan.Old_Length));
  Put_Word(buf, static_cast<uint64_t>(plan.New_Length));
  Put_Word(buf, plan.Segments.size());
  Put_Word(buf, plan.New_Hashes.size());
  for (const JournalSegment& s : plan.Segments) {
    Put_Word(buf, static_cast<uint64_t>(s.Offset));
    Put_Word(buf, static_cast<uint64_t>(s.Old_Length));
    Put_Word(buf, static_cast<uint64_t>(s.New_Length));
  }
  for (uint64_t h : plan.New_Hashes) Put_Word(buf, h);

  // The checksum: of the mark, the header and the hashes, and of the old
  // bytes (hashed as they are read).
  Hasher sum;
  sum.Add(kMagic, 8);
  sum.Add(buf.data(), buf.size());
  int64_t pos = 8;
  FileError e;
  auto flush = [&]() -> bool {
    if (int err = dos::Write_At(j, pos, buf.data(), buf.size())) {
      e = Fail("write", journal_name, err);
      return false;
    }
    pos += static_cast<int64_t>(buf.size());
    buf.clear();
    return true;
  };
  auto give_up = [&]() {
    j.Close();
    (void)dos::Remove(path);
    return e;
  };
  // The old bytes hashed once: for the check and for the checksum.
  Hasher old, unheld;
  for (std::size_t k = 0; k < plan.Segments.size(); ++k) {
    const JournalSegment& s = plan.Segments[k];
    for (int64_t o = 0; o < s.Old_Length;) {
      std::size_t want = static_cast<std::size_t>(std::min<int64_t>(s.Old_Length - o, kChunk));
      std::size_t start = buf.size(), got = 0;
      buf.resize(start + want);
      if (int err = dos::Read_At(data, s.Offset + o, buf.data() + start, want, got)) {
        e = Fail("read", names.Data, err);
        return give_up();
      }
      if (got < want) {
        e = Fail("read", names.Data, EIO);
        e.Reason = "The file ended before the record did";
        return give_up();
      }
      old.Add(buf.data() + start, want);
      if (k < plan.Checked) {
        const int64_t at = s.Offset + o;
        const int64_t held = std::clamp<int64_t>(plan.Held_Length - at, 0, want);
        if (held > 0 && std::memcmp(buf.data() + start, plan.Held + at, held) != 0) {
          changed = true;
          e = Fail("rebuild", names.Data, EAGAIN);
          return give_up();
        }
        unheld.Add(buf.data() + start + held, want - static_cast<std::size_t>(held));
      }
      o += static_cast<int64_t>(want);
      if (buf.size() >= kChunk && !flush()) return give_up();
    }
    if (k + 1 == plan.Checked && unheld.Value() != plan.Old_Hash) {
      changed = true;
      e = Fail("rebuild", names.Data, EAGAIN);
      return give_up();
    }
  }
  if (!flush()) return give_up();
  Put_Word(buf, Checksum(sum.Value(), old.Value()));
  buf.append(kEnd, 8);
  if (int err = dos::Write_At(j, pos, buf.data(), buf.size())) {
    e = Fail("write", journal_name, err);
    return give_up();
  }
  if (int err = dos::Sync(j)) {
    e = Fail("flush to disk", journal_name, err);
    return give_up();
  }
  if (int err = j.Close()) {
    e = Fail("close", journal_name, err);
    return give_up();
  }
  // The journal's name must be on disk too before the data file changes.
  if (int err = dos::Sync_Directory(dos::Directory_Of(path))) {
    e = Fail("flush the folder of", journal_name, err);
    return give_up();
  }
  return {};
}

JournalState Journal_State(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return JournalState::None;
  if (!S_ISREG(st.st_mode)) return JournalState::Foreign;
  std::string bytes;
  if (!Read_Whole(path, bytes)) return JournalState::Foreign;
  std::size_t head = std::min<std::size_t>(bytes.size(), 8);
  if (std::memcmp(bytes.data(), kMagic, head) != 0) return JournalState::Foreign;
  Parsed p;
  return Parse(std::move(bytes), p) ? JournalState::Whole : JournalState::Torn;
}

FileError Roll_Back(dos::File& data, const std::string& path, RollbackNames names, bool check,
                    const std::function<bool()>& ask, bool& declined) {
  declined = false;
  JournalState state = Journal_State(path);
  if (state == JournalState::None || state == JournalState::Foreign) return {};
  const std::string dir = dos::Directory_Of(path);
  if (state == JournalState::Torn) {
    // Cut short before it was flushed: the data file was never written.
    if (int err = dos::Remove(path)) return Fail("remove", names.Journal, err);
    if (int err = dos::Sync_Directory(dir)) return Fail("flush the folder of", names.Journal, err);
    return {};
  }
  std::string bytes;
  Parsed p;
  if (!Read_Whole(path, bytes) || !Parse(std::move(bytes), p))
    return Fail("read", names.Journal, EIO);
  if (check) {
    FileError e;
    bool ours = Only_The_Rebuilds_Bytes(data, p, e, names.Data);
    if (e) return e;
    if (!ours && !(ask && ask())) {
      declined = true;
      return {};
    }
  }
  int64_t length = 0;
  if (int err = dos::Length(data, length)) return Fail("read the length of", names.Data, err);
  std::size_t at = p.Old_At;
  for (const JournalSegment& s : p.Plan.Segments) {
    if (int err = dos::Write_At(data, s.Offset, p.Bytes.data() + at,
                                static_cast<std::size_t>(s.Old_Length)))
      return Fail("write", names.Data, err);
    at += static_cast<std::size_t>(s.Old_Length);
  }
  // What another program appended past the old end stays.
  if (length <= std::max(p.Plan.Old_Length, p.Plan.New_Length)) {
    if (int err = dos::Truncate(data, p.Plan.Old_Length)) return Fail("write", names.Data, err);
  }
  if (int err = dos::Sync(data)) return Fail("flush to disk", names.Data, err);
  if (int err = dos::Remove(path)) return Fail("remove", names.Journal, err);
  if (int err = dos::Sync_Directory(dir)) return Fail("flush the folder of", names.Journal, err);
  return {};
}

JournalMessage Rolled_Back_Notice(std::string_view data, std::string_view journal) {
  return {" " + std::string(data) + " Restored ",
          std::string(data) + " was being rebuilt when Krovnest was stopped.",
          "Its old content has been put back from " + std::string(journal) + ".",
          "Run the clean-up, sort or delete again if it is needed."};
}

JournalMessage Overwrite_Question(std::string_view data, std::string_view journal) {
  return {" " + std::string(data) + " Restore ",
          std::string(data) + " was being rebuilt when Krovnest was stopped,",
          "and another program has written to it since. Put back its",
          "old content from " + std::string(journal) + " over those writes?"};
}

namespace {
JournalPrompts g_prompts{
    [](const JournalMessage& m) { Show_File_Notice(m.Title, m.Line1, m.Line2, m.Line3); },
    [](const JournalMessage& m) { return Ask_File_Question(m.Title, m.Line1, m.Line2, m.Line3); },
};
}  // namespace

void Set_Journal_Prompts(JournalPrompts prompts) {
  g_prompts = std::move(prompts);
}

const JournalPrompts& Journal_Prompts() {
  return g_prompts;
}
