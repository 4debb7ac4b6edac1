// export and import: the records as CSV or JSON in UTF-8, and back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/report.h"
#include "cli/text.h"
#include "platform/dosfile.h"
#include "platform/threads.h"

using nlohmann::json;

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// memcpy works at any offset within the record; reading through an int32_t pointer would need an
// aligned one.
int32_t Score_At(const char* rec, const Column& c) {
  int32_t v;
  std::memcpy(&v, rec + c.Offset, sizeof v);  // little-endian, as the file holds it
  return v;
}

std::string Hex_At(const char* rec, const Column& c) {
  std::string s(c.Size * 2, '0');
  for (std::size_t i = 0; i < c.Size; ++i) {
    // The cast comes before the shift because a plain char may be negative and would then index
    // outside kHex. Byte 0x3F gives "3f": 0x3F >> 4 is 3, and 0x3F & 15 is 15.
    auto b = static_cast<uint8_t>(rec[c.Offset + i]);
    s[2 * i] = kHex[b >> 4];
    s[2 * i + 1] = kHex[b & 15];
  }
  return s;
}

// Only Text columns go through Append_Csv_Field. Scores and hexadecimal digits cannot hold a
// comma, a quote or a line break, so they need no quoting.
void Append_Csv_Row(std::string& out, const FileKind& kind, const char* rec) {
  bool first = true;
  for (const Column& c : kind.Columns) {
    if (!first) out += ',';
    first = false;
    switch (c.Type) {
      case ColumnType::Text:
        Append_Csv_Field(out, Text_At(rec, c));
        break;
      case ColumnType::Score:
        out += std::to_string(Score_At(rec, c));
        break;
      case ColumnType::Bytes:
        out += Hex_At(rec, c);
        break;
    }
  }
  out += "\r\n";
}

// A JSON string as nlohmann's dump() writes it (UTF-8 kept, never \u
// escapes but for controls), so that exports stay byte for byte as before.
void Append_Json_String(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void Append_Json_Row(std::string& out, const FileKind& kind, const char* rec) {
  out += '{';
  bool first = true;
  for (const Column& c : kind.Columns) {
    if (!first) out += ',';
    first = false;
    Append_Json_String(out, c.Name);
    out += ':';
    switch (c.Type) {
      case ColumnType::Text:
        Append_Json_String(out, Text_At(rec, c));
        break;
      case ColumnType::Score: {
        char digits[16];
        auto r = std::to_chars(digits, digits + sizeof digits, Score_At(rec, c));
        out.append(digits, r.ptr);
        break;
      }
      case ColumnType::Bytes:
        Append_Json_String(out, Hex_At(rec, c));
        break;
    }
  }
  out += '}';
}

// Threads for formatting or parsing: the pool's, the caller among them.
std::size_t Work_Threads() {
  return std::max<std::size_t>(
      1, std::min<std::size_t>(std::thread::hardware_concurrency(), platform::Pool_Threads()));
}

// Memory ran out on the caller's thread or a helper's (whose exception its
// waiter throws on): said as the house says a failure, with what it left.
FileError No_Memory(std::string_view operation, std::string_view file, std::string reason,
                    std::string outcome) {
  FileError e = File_Failure(operation, file, ENOMEM);
  e.Reason = std::move(reason);
  e.Outcome = std::move(outcome);
  return e;
}

}  // namespace

int Export(const FileKind& kind, Format format, const std::string& output) {
  RecordFileBase file(kind.Names, kind.Record_Size);
  if (FileError e = file.Open()) return Report_Open_Failure(e, kind.Names.Data);
  // As list does: game nodes that lock may read but not write meanwhile, so
  // a backup never holds part of a rebuild's old records and part of its new.
  if (FileError e = file.Lock_Shared("read")) {
    e.Outcome = "nothing was exported; try again.";
    return Report_Error(e);
  }
  Report_Partial(kind.Names.Data, file.Partial_Bytes(), kind.Noun);
  std::string path = output.empty() ? "-" : output;
  Set_Data_On_Stdout(path == "-");
  Output out;
  FileError e = out.Begin(path);
  const int64_t count = file.Record_Count();
  const std::size_t size = kind.Record_Size;
  // Rounds of a chunk a thread: the chunks are formatted side by side and
  // written in order; while the caller writes one round, the helpers format
  // the next, so only two rounds' records and text are held.
  // A chunk of half a megabyte at most, and at least eight rounds where
  // the file is small, so that a small file's export takes no more fresh
  // memory, and starts no more threads, than its size asks for.
  const std::size_t most = std::max<std::size_t>(1, (1u << 19) / size);
  const std::size_t chunk =
      std::clamp<std::size_t>(static_cast<std::size_t>(count) / (8 * Work_Threads()),
                              std::min<std::size_t>(256, most), most);
  const std::size_t threads = std::clamp<std::size_t>(
      (static_cast<std::size_t>(count) + chunk - 1) / chunk, 1, Work_Threads());
  struct Round {
    std::vector<char> Records;
    std::vector<std::string> Texts;
    int64_t First = 0;
    std::size_t Count = 0, Pieces = 0;
    std::atomic<std::size_t> Next{0};
  };
  Round rounds[2];
  for (Round& r : rounds) {
    r.Records.resize(threads * chunk * size);
    r.Texts.resize(threads);
  }
  std::string text;
  if (format == Format::Csv) {
    for (const Column& c : kind.Columns)
      text += std::string(c.Name) + (&c == &kind.Columns.back() ? "\r\n" : ",");
  } else {
    text += "[";
  }
  if (!e) e = out.Write(text.data(), text.size());
  text.clear();
  Progress progress("exporting " + std::string(kind.Names.Data), count);
  // Reads the records of a round from `first`.
  auto load = [&](Round& r, int64_t first) -> FileError {
    r.First = first;
    r.Count = static_cast<std::size_t>(
        std::min<int64_t>(count - first, static_cast<int64_t>(threads * chunk)));
    r.Pieces = (r.Count + chunk - 1) / chunk;
    r.Next = 0;
    FileError f = file.Read_Records_At(first, r.Records.data(), r.Count);
    if (f) f.Outcome = "nothing was exported.";
    return f;
  };
  auto format_round = [&](Round& r) {
    for (std::size_t k; (k = r.Next.fetch_add(1)) < r.Pieces;) {
      std::string& t = r.Texts[k];
      t.clear();
      const std::size_t end = std::min(r.Count, (k + 1) * chunk);
      for (std::size_t i = k * chunk; i < end; ++i) {
        const char* rec = r.Records.data() + i * size;
        if (format == Format::Csv) {
          Append_Csv_Row(t, kind, rec);
        } else {
          t += r.First + static_cast<int64_t>(i) == 0 ? "\n" : ",\n";
          Append_Json_Row(t, kind, rec);
        }
      }
    }
  };
  try {
    if (!e && count > 0) {
      e = load(rounds[0], 0);
      if (!e) platform::On_Threads(rounds[0].Pieces, [&](std::size_t) { format_round(rounds[0]); });
    }
    for (std::size_t cur = 0; !e && count > 0; cur ^= 1) {
      Round& now = rounds[cur];
      Round& ahead = rounds[cur ^ 1];
      const int64_t next_first = now.First + static_cast<int64_t>(now.Count);
      if (next_first < count) {
        e = load(ahead, next_first);
        if (e) break;
        platform::TaskGroup group;
        for (std::size_t t = 0; t + 1 < ahead.Pieces; ++t)
          if (!group.Run([&] { format_round(ahead); })) break;
        for (std::size_t k = 0; k < now.Pieces && !e; ++k)
          e = out.Write(now.Texts[k].data(), now.Texts[k].size());
        format_round(ahead);  // what no helper took
        if (!group.Wait()) platform::Helper_Lost("a helper thread formatting an export");
      } else {
        for (std::size_t k = 0; k < now.Pieces && !e; ++k)
          e = out.Write(now.Texts[k].data(), now.Texts[k].size());
      }
      progress.Set(next_first);
      if (next_first >= count) break;
    }
  } catch (const std::bad_alloc&) {
    e = No_Memory("export", kind.Names.Data, "Not enough memory to export it",
                  path == "-" ? "the output is cut short." : "nothing was exported.");
  }
  if (format == Format::Json) text += count ? "\n]\n" : "]\n";
  if (!e) e = out.Write(text.data(), text.size());
  if (!e) e = out.Commit();
  (void)file.Close();
  if (e) {
    return Report_Error(e);
  }
  Tell("exported " + std::to_string(count) + " " + std::string(kind.Noun) + "s of " +
       std::string(kind.Names.Data) + " to " + out.Name());
  return kOk;
}

// ---- import ------------------------------------------------------------------

namespace {

// One value as the input gave it: CSV gives only texts; JSON may give numbers.
struct Cell {
  // Missing is the default, so a JSON key that never came is noticed. Other covers null, booleans
  // and numbers with a fraction, which no column accepts.
  enum class Type { Missing, Text, Integer, Other } Kind = Type::Missing;
  std::string Text;
  int64_t Integer = 0;
  bool Too_Big = false;  // an integer past 64 bits

  static Cell Of(Type t) {
    Cell c;
    c.Kind = t;
    return c;
  }
};

struct Problem {
  std::string Where;  // "line 7" or "record 3"
  // Empty when the problem concerns a whole row or the whole input; Import then leaves it out of
  // the message.
  std::string Field;
  std::string Why;
};

// Returns 0 to 15, or -1 for any other character. Both letter cases are accepted, though Hex_At
// writes lower case.
int Hex_Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fills rec (zeroed) from the cells in column order; false with the field
// and why. CSV has only texts: its score is a number written out.
bool Build_Record(const FileKind& kind, const std::vector<Cell>& cells, bool csv, char* rec,
                  std::string& field, std::string& why) {
  // Only the length byte and the characters of a text are written below, so a short text is
  // followed by zeros rather than leftovers.
  std::memset(rec, 0, kind.Record_Size);
  std::string cp437;
  for (std::size_t k = 0; k < kind.Columns.size(); ++k) {
    const Column& c = kind.Columns[k];
    const Cell& cell = cells[k];
    // Set before any check, so that whichever test fails, the caller gets the name of the column.
    // The first failure ends the record.
    field = std::string(c.Name);
    if (cell.Kind == Cell::Type::Missing) {
      why = "missing";
      return false;
    }
    switch (c.Type) {
      case ColumnType::Text: {
        if (cell.Kind != Cell::Type::Text) {
          why = "must be a text";
          return false;
        }
        if (!Utf8_To_Cp437(cell.Text, cp437, why)) return false;
        // Measured after conversion, in CP437 bytes: "é" counts as one although it came in as two.
        if (cp437.size() > c.Size) {
          why = std::to_string(cp437.size()) + " characters; the field holds " +
                std::to_string(c.Size);
          return false;
        }
        // A text is stored as a length byte followed by its characters, so the column takes Size +
        // 1 bytes. "AB" in a column of size 5 becomes 02 41 42 00 00 00. The length must fit in
        // that one byte.
        rec[c.Offset] = static_cast<char>(cp437.size());
        std::memcpy(rec + c.Offset + 1, cp437.data(), cp437.size());
        break;
      }
      case ColumnType::Score: {
        int64_t v = cell.Integer;
        // A Too_Big cell leaves Integer at 0, which would pass the range test, so the flag has to
        // fail it.
        bool ok = !cell.Too_Big;
        // Digits in a text count as a number only for CSV. In JSON, "12" in quotes is refused and
        // 12 is taken.
        if (csv && cell.Kind == Cell::Type::Text) {
          const char* b = cell.Text.data();
          const char* e = b + cell.Text.size();
          // from_chars takes a minus sign but no plus sign or leading space, and p == e refuses
          // leftovers as in "12x". A number too large for 64 bits skips the "not a whole number"
          // message and gets the range message below, the same as 3000000000, which fits 64 bits
          // but not 32.
          auto [p, ec] = std::from_chars(b, e, v);
          ok = ec == std::errc() && p == e && !cell.Text.empty();
          if (ec == std::errc::result_out_of_range) ok = false;
          if (!ok && ec != std::errc::result_out_of_range) {
            why = "\"" + cell.Text + "\" is not a whole number";
            return false;
          }
        } else if (cell.Kind != Cell::Type::Integer) {
          why = "must be a whole number";
          return false;
        }
        if (!ok || v < std::numeric_limits<int32_t>::min() ||
            v > std::numeric_limits<int32_t>::max()) {
          why = "a record holds -2147483648 to 2147483647";
          return false;
        }
        auto s = static_cast<int32_t>(v);
        std::memcpy(rec + c.Offset, &s, sizeof s);
        break;
      }
      case ColumnType::Bytes: {
        if (cell.Kind != Cell::Type::Text) {
          why = "must be a text of hexadecimal digits";
          return false;
        }
        // Checked before the loop, which reads two digits for each byte and relies on them being
        // there.
        if (cell.Text.size() != c.Size * 2) {
          why = std::to_string(cell.Text.size()) + " hexadecimal digits; the game's " +
                std::to_string(c.Size) + " bytes take " + std::to_string(c.Size * 2);
          return false;
        }
        for (std::size_t i = 0; i < c.Size; ++i) {
          int hi = Hex_Digit(cell.Text[2 * i]), lo = Hex_Digit(cell.Text[2 * i + 1]);
          if (hi < 0 || lo < 0) {
            why = "holds a character that is not a hexadecimal digit";
            return false;
          }
          // The first digit is the high half: "3f" gives 3 * 16 + 15 = 63, the byte Hex_At would
          // write as "3f".
          rec[c.Offset + i] = static_cast<char>(hi * 16 + lo);
        }
        break;
      }
    }
  }
  return true;
}

// What one piece of the input gave: its records (when kept), how many, and
// its problems in order.
struct Parsed {
  std::string* Out = nullptr;  // the records go here, when kept
  int64_t Count = 0;
  std::vector<Problem> Problems;
  int64_t Problem_Count = 0;
  bool Broken = false;       // the text itself is malformed: nothing after it is read
  bool Needs_Lines = false;  // a problem that only a reading of the whole can place
  std::vector<char> Scratch;
};

constexpr std::size_t kShownProblems = 20;

void Add_Problem(Parsed& p, Problem problem) {
  ++p.Problem_Count;
  if (p.Problems.size() < kShownProblems) p.Problems.push_back(std::move(problem));
}

void Add_Record(const FileKind& kind, Parsed& p, const std::vector<Cell>& cells, bool csv,
                std::string_view where) {
  p.Scratch.resize(kind.Record_Size);
  char* rec = p.Scratch.data();
  std::string field, why;
  if (Build_Record(kind, cells, csv, rec, field, why)) {
    ++p.Count;
    if (p.Out) p.Out->append(rec, kind.Record_Size);
  } else {
    Add_Problem(p, {std::string(where), field, why});
  }
}

std::string Header_Of(const FileKind& kind) {
  std::string h;
  for (const Column& c : kind.Columns) {
    if (!h.empty()) h += ',';
    h += c.Name;
  }
  return h;
}

// Rows of CSV whose first line is line `first_line` of the input; the
// first piece of the input begins with the header row.
void Parse_Csv(const FileKind& kind, std::string_view text, Parsed& p, int64_t first_line,
               bool has_header) {
  bool header = has_header;
  const int64_t shift = first_line - 1;
  std::vector<Cell> cells(kind.Columns.size());
  auto row = [&](CsvRow& r) {
    auto where = [&] { return "line " + std::to_string(r.Line + shift); };
    if (header) {
      header = false;
      bool same = r.Fields.size() == kind.Columns.size();
      for (std::size_t k = 0; same && k < r.Fields.size(); ++k)
        same = r.Fields[k] == kind.Columns[k].Name;
      if (!same) Add_Problem(p, {where(), "", "the header row must be " + Header_Of(kind)});
      return;
    }
    if (r.Fields.size() != kind.Columns.size()) {
      Add_Problem(p, {where(), "",
                      std::to_string(r.Fields.size()) + " fields; a " + std::string(kind.Noun) +
                          " has " + std::to_string(kind.Columns.size())});
      return;
    }
    for (std::size_t k = 0; k < cells.size(); ++k) {
      cells[k].Kind = Cell::Type::Text;
      cells[k].Text = std::move(r.Fields[k]);
    }
    char line[32];
    auto end = std::to_chars(line, line + sizeof line, r.Line + shift).ptr;
    std::string at = "line ";
    at.append(line, end);
    Add_Record(kind, p, cells, true, at);
  };
  int64_t bad_line = 0;
  std::string why;
  if (!Read_Csv(text, row, bad_line, why)) {
    Add_Problem(p, {"line " + std::to_string(bad_line + shift), "", why});
    p.Broken = true;
  }
  if (header) Add_Problem(p, {"line 1", "", "no header row; it must be " + Header_Of(kind)});
}

// Reads the JSON as it comes, so that a million records never stand in
// memory as a document tree.
class JsonReader : public nlohmann::json_sax<json> {
 public:
  // line_of: the line of the input a parse error's position is on.
  JsonReader(const FileKind& kind, Parsed& p, std::function<int64_t(std::size_t)> line_of,
             int64_t first_record = 0)
      : kind_(kind),
        p_(p),
        line_of_(std::move(line_of)),
        cells_(kind.Columns.size()),
        seen_(kind.Columns.size()),
        record_(first_record) {}
  // The line the parser is on; without it a problem that needs the line
  // asks for the whole input to be read again.
  void Set_Line_Now(std::function<int64_t()> line_now) { line_now_ = std::move(line_now); }

  bool null() override { return Value(Cell::Of(Cell::Type::Other)); }
  bool boolean(bool) override { return Value(Cell::Of(Cell::Type::Other)); }
  bool number_integer(number_integer_t v) override {
    Cell c = Cell::Of(Cell::Type::Integer);
    c.Integer = v;
    return Value(std::move(c));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Cell c = Cell::Of(Cell::Type::Integer);
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      c.Too_Big = true;
    else
      c.Integer = static_cast<int64_t>(v);
    return Value(std::move(c));
  }
  bool number_float(number_float_t, const string_t&) override {
    return Value(Cell::Of(Cell::Type::Other));
  }
  bool string(string_t& s) override {
    Cell c = Cell::Of(Cell::Type::Text);
    c.Text = std::move(s);
    return Value(std::move(c));
  }
  bool binary(binary_t&) override { return Value(Cell::Of(Cell::Type::Other)); }
  bool start_object(std::size_t) override {
    if (depth_ == 1) {
      ++depth_;
      ++record_;
      for (auto& c : cells_) c = Cell{};
      seen_.assign(seen_.size(), false);
      return true;
    }
    return Shape();
  }
  bool key(string_t& k) override {
    column_ = -1;
    for (std::size_t i = 0; i < kind_.Columns.size(); ++i)
      if (kind_.Columns[i].Name == k) column_ = static_cast<int>(i);
    if (column_ < 0) {
      Add_Problem(p_, {Where(), k,
                       "no such field; a " + std::string(kind_.Noun) + " has " + Header_Of(kind_)});
      bad_record_ = true;
    } else if (seen_[static_cast<std::size_t>(column_)]) {
      // Which of the two was meant is not ours to guess.
      const int64_t line = line_now_ ? line_now_() : 0;
      if (line == 0) p_.Needs_Lines = true;
      Add_Problem(p_, {"line " + std::to_string(line), "", "key \"" + k + "\" given twice"});
      bad_record_ = true;
    }
    if (column_ >= 0) seen_[static_cast<std::size_t>(column_)] = true;
    return true;
  }
  bool end_object() override {
    --depth_;
    if (!bad_record_) Add_Record(kind_, p_, cells_, false, Where());
    bad_record_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      ++depth_;
      return true;
    }
    return Shape();
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string why = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." keeps its last part.
    if (auto colon = why.rfind(": "); colon != std::string::npos) why = why.substr(colon + 2);
    Add_Problem(p_, {"line " + std::to_string(line_of_(position)), "", why});
    p_.Broken = true;
    return false;
  }

 private:
  std::string Where() const { return "record " + std::to_string(record_); }
  bool Shape() {
    std::string what = "the file must hold an array of objects, one a " + std::string(kind_.Noun);
    if (depth_ == 0)
      Add_Problem(p_, {what, "", ""});
    else
      Add_Problem(p_, {"record " + std::to_string(record_ + (depth_ == 1)), "", what});
    p_.Broken = true;
    return false;
  }
  bool Value(Cell c) {
    if (depth_ != 2) return Shape();
    if (column_ >= 0) cells_[static_cast<std::size_t>(column_)] = std::move(c);
    return true;
  }

  const FileKind& kind_;
  Parsed& p_;
  std::function<int64_t(std::size_t)> line_of_;
  std::function<int64_t()> line_now_;
  std::vector<Cell> cells_;
  std::vector<bool> seen_;  // the current object's keys
  int depth_ = 0;
  int64_t record_ = 0;
  int column_ = -1;
  bool bad_record_ = false;
};

// ---- the input, read twice: once to check it, once into the rebuild ------

// The input as a file that can be read at any offset: the file named, or
// (standard input, a pipe) a copy of it in an unnamed file beside the
// journal, gone when closed.
struct Input {
  int Fd = -1;
  int64_t Size = 0;  // from Base on
  int64_t Base = 0;  // past a UTF-8 byte-order mark, as spreadsheets write one
  bool Own = false;
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (Own && Fd >= 0) ::close(Fd);
  }
};

bool Read_At(int fd, char* to, std::size_t n, int64_t at) {
  for (std::size_t done = 0; done < n;) {
    ssize_t got = ::pread(fd, to + done, n - done, static_cast<off_t>(at) + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // shorter than it was
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The input's bytes from `at` on, counted from past its byte-order mark.
bool Read_Input(const Input& in, char* to, std::size_t n, int64_t at) {
  return Read_At(in.Fd, to, n, in.Base + at);
}

bool Write_All(int fd, const char* from, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    ssize_t put = ::write(fd, from + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// A file with no name beside the journal (the data file's folder), gone
// when closed; -1 with errno set when none can be made.
int Unnamed_File(const FileKind& kind, std::string& folder) {
  folder = std::filesystem::path(Journal_Path(kind.Names)).parent_path().string();
  std::string name = (folder.empty() ? std::string(".") : folder) + "/.krovnest-import-XXXXXX";
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// A UTF-8 byte-order mark at the very start is no part of the text.
bool Skip_Byte_Order_Mark(Input& in, std::string& why) {
  char head[3];
  if (in.Size < 3) return true;
  if (!Read_At(in.Fd, head, 3, 0)) {
    why = std::strerror(errno);
    return false;
  }
  if (std::memcmp(head, "\xEF\xBB\xBF", 3) == 0) {
    in.Base = 3;
    in.Size -= 3;
  }
  return true;
}

// On failure: the reason, for a message naming the input.
bool Open_Input(const FileKind& kind, const std::string& path, Input& in, std::string& why) {
  int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && path != "-") {
    in.Fd = fd;
    in.Size = static_cast<int64_t>(st.st_size);
    in.Own = true;
    return Skip_Byte_Order_Mark(in, why);
  }
  // Read once as it comes, kept beside the journal (the data file's folder).
  std::string folder;
  int copy = Unnamed_File(kind, folder);
  if (copy < 0) {
    why = std::string(std::strerror(errno)) + " (could not keep a copy of it in " +
          (folder.empty() ? std::string("this folder") : folder) + ")";
    if (fd != STDIN_FILENO) ::close(fd);
    return false;
  }
  in.Fd = copy;
  in.Own = true;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    if (!Write_All(copy, buffer.data(), static_cast<std::size_t>(n))) {
      why = std::string(std::strerror(errno)) + " (could not keep a copy of it in " +
            (folder.empty() ? std::string("this folder") : folder) + ")";
      break;
    }
    in.Size += n;
  }
  if (fd != STDIN_FILENO) ::close(fd);
  return why.empty() && Skip_Byte_Order_Mark(in, why);
}

// A piece of the input that parses on its own: it begins and ends between
// rows (records). CSV: First is its first line. JSON: First is the number of
// records before it.
struct Piece {
  int64_t Begin, End;
  int64_t First;
};

// Half a megabyte; a small input in more, smaller pieces, so that every
// thread has some.
int64_t Piece_Size(int64_t input) {
  const int64_t share = input / static_cast<int64_t>(4 * Work_Threads());
  return std::clamp<int64_t>(share, 64 << 10, 512 << 10);
}

// An input this small keeps the records its check gave in memory for the
// rebuild; a larger one, in a scratch file (Import).
constexpr int64_t kHeldInput = 2 << 20;

// Finds the pieces, in blocks of a piece's size side by side: at most one
// split in each block, the first place in it where a row ends. CSV: a line
// break outside quotes (an even number of quotes before it: RFC 4180
// doubles a quote inside a quoted field) ends a row; the first piece holds
// the first line that holds anything, the header. JSON: a comma after the
// closing brace of an object, outside strings (objects hold no objects: one
// that does is wrong anyway). A first pass counts, for each block, what
// its split needs to know of all before it: CSV the quotes and lines, JSON
// whether it begins inside a string (from each way it may begin) and the
// objects. A malformed input may be split wrongly past its first fault;
// nothing past that is trusted (see Check).
namespace split {

// JSON: how a block may begin: outside strings, inside one, or inside one
// just after a backslash.
enum State : uint8_t { kOut, kIn, kEscaped };

struct Block {
  int64_t Quotes = 0, Lines = 0;  // CSV
  bool Content = false;           // CSV: a byte other than a line break
  State End[3] = {kOut, kOut, kOut};
  int64_t Objects[3] = {0, 0, 0};  // JSON: from each way of beginning
};

// JSON: one scan from `state`; the objects opened outside strings.
State Scan_Json(const char* b, std::size_t n, State state, int64_t& objects) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = b[i];
    if (state == kEscaped) {
      state = kIn;
    } else if (state == kIn) {
      if (c == '\\')
        state = kEscaped;
      else if (c == '"')
        state = kOut;
    } else if (c == '"') {
      state = kIn;
    } else if (c == '{') {
      ++objects;
    }
  }
  return state;
}

}  // namespace split

bool Split(const Input& in, Format format, std::vector<Piece>& pieces, bool& plain_array) {
  using namespace split;
  pieces.clear();
  const bool json = format == Format::Json;
  const int64_t size = Piece_Size(in.Size);
  const std::size_t blocks =
      static_cast<std::size_t>(std::max<int64_t>(1, (in.Size + size - 1) / size));
  std::vector<Block> counts(blocks);
  std::atomic<int> failed{0};
  const std::size_t threads = std::min(Work_Threads(), blocks);
  {
    std::atomic<std::size_t> next{0};
    platform::On_Threads(threads, [&](std::size_t) {
      std::vector<char> buffer(static_cast<std::size_t>(size));
      for (std::size_t k; (k = next.fetch_add(1)) < blocks;) {
        const int64_t at = static_cast<int64_t>(k) * size;
        const std::size_t n =
            static_cast<std::size_t>(std::max<int64_t>(0, std::min(size, in.Size - at)));
        if (!Read_Input(in, buffer.data(), n, at)) {
          failed.store(errno ? errno : EIO);
          return;
        }
        const char* b = buffer.data();
        Block& c = counts[k];
        if (!json) {
          c.Quotes = std::count(b, b + n, '"');
          c.Lines = std::count(b, b + n, '\n');
          c.Content = std::any_of(b, b + n, [](char x) { return x != '\r' && x != '\n'; });
        } else {
          for (State st : {kOut, kIn, kEscaped}) c.End[st] = Scan_Json(b, n, st, c.Objects[st]);
        }
      }
    });
  }
  if (failed.load()) {
    errno = failed.load();
    return false;
  }
  // Where each block begins, from all before it.
  struct Start {
    int64_t Quotes = 0, Lines = 0, Objects = 0;
    bool Content = false;
    State St = kOut;
  };
  std::vector<Start> starts(blocks);
  for (std::size_t k = 1; k < blocks; ++k) {
    const Start& s = starts[k - 1];
    const Block& c = counts[k - 1];
    starts[k] = {s.Quotes + c.Quotes, s.Lines + c.Lines, s.Objects + c.Objects[s.St],
                 s.Content || c.Content, c.End[s.St]};
  }
  plain_array = true;
  if (json) {
    // The outermost value must be an array to be read in pieces.
    char first = 0;
    std::vector<char> head(4096);
    for (int64_t at = 0; at < in.Size && !first;) {
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(in.Size - at, 4096));
      if (!Read_Input(in, head.data(), n, at)) return false;
      for (std::size_t i = 0; i < n && !first; ++i)
        if (head[i] != ' ' && head[i] != '\t' && head[i] != '\r' && head[i] != '\n')
          first = head[i];
      at += static_cast<int64_t>(n);
    }
    plain_array = first == '[';
    if (!plain_array) {
      pieces.assign(1, {0, in.Size, 0});
      return true;
    }
  }
  // Each block's split: -1 when it has none. CSV: the byte after the line
  // break; JSON: the comma.
  std::vector<int64_t> at_split(blocks, -1), first_of(blocks, 0);
  {
    std::atomic<std::size_t> next{1};
    platform::On_Threads(threads, [&](std::size_t) {
      std::vector<char> buffer(static_cast<std::size_t>(size));
      for (std::size_t k; (k = next.fetch_add(1)) < blocks;) {
        const Start& s = starts[k];
        if (!json && !s.Content) continue;  // the header is not yet read
        const int64_t at = static_cast<int64_t>(k) * size;
        const std::size_t n = static_cast<std::size_t>(std::min(size, in.Size - at));
        if (!Read_Input(in, buffer.data(), n, at)) {
          failed.store(errno ? errno : EIO);
          return;
        }
        const char* b = buffer.data();
        if (!json) {
          int64_t quotes = s.Quotes, lines = s.Lines;
          for (std::size_t i = 0; i < n; ++i) {
            if (b[i] == '"') ++quotes;
            if (b[i] != '\n') continue;
            ++lines;
            if (quotes % 2 == 0) {
              at_split[k] = at + static_cast<int64_t>(i) + 1;
              first_of[k] = lines + 1;
              break;
            }
          }
        } else {
          State st = s.St;
          int64_t objects = s.Objects;
          bool closed = false;  // after an object's closing brace, outside strings
          for (std::size_t i = 0; i < n; ++i) {
            const char c = b[i];
            if (st != kOut) {
              st = st == kEscaped ? kIn : c == '\\' ? kEscaped : c == '"' ? kOut : kIn;
              continue;
            }
            if (c == ',' && closed) {
              at_split[k] = at + static_cast<int64_t>(i);
              first_of[k] = objects;
              break;
            }
            if (c == '"') st = kIn;
            if (c == '{') ++objects;
            if (c == '}')
              closed = true;
            else if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
              closed = false;
          }
        }
      }
    });
  }
  if (failed.load()) {
    errno = failed.load();
    return false;
  }
  int64_t begin = 0, first = json ? 0 : 1;
  for (std::size_t k = 1; k < blocks; ++k) {
    const int64_t cut = at_split[k];
    if (cut < 0 || cut <= begin) continue;
    pieces.push_back({begin, cut, first});
    begin = json ? cut + 1 : cut;
    first = first_of[k];
  }
  pieces.push_back({begin, in.Size, first});
  return true;
}

// Parses piece k: its text read into `text`, the records into p.Out when
// it is set.
bool Parse_Piece(const FileKind& kind, Format format, const Input& in,
                 const std::vector<Piece>& pieces, std::size_t k, std::string& text, Parsed& p) {
  const Piece& piece = pieces[k];
  const bool json = format == Format::Json;
  const bool open = json && k > 0, close = json && k + 1 < pieces.size();
  const std::size_t n = static_cast<std::size_t>(piece.End - piece.Begin);
  text.resize(n + open + close);
  if (open) text[0] = '[';
  if (close) text[n + open] = ']';
  if (!Read_Input(in, text.data() + open, n, piece.Begin)) return false;
  if (!json) {
    Parse_Csv(kind, text, p, piece.First, k == 0);
    return true;
  }
  // A piece's own line of a fault is not the input's: one that meets a
  // fault is read again whole (Check).
  JsonReader reader(
      kind, p, [](std::size_t) { return int64_t{0}; }, piece.First);
  json::sax_parse(text.begin(), text.end(), &reader);
  return true;
}

// The input's line that byte `position` is on.
int64_t Line_At(const Input& in, std::size_t position) {
  std::vector<char> buffer(1 << 20);
  int64_t line = 1;
  const int64_t upto = std::min<int64_t>(static_cast<int64_t>(position), in.Size);
  for (int64_t at = 0; at < upto;) {
    const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(upto - at, 1 << 20));
    if (!Read_Input(in, buffer.data(), n, at)) break;
    line += std::count(buffer.data(), buffer.data() + n, '\n');
    at += static_cast<int64_t>(n);
  }
  return line;
}

struct JsonSource {
  const Input* In;
  int64_t At = 0;
  std::vector<char> Buffer = std::vector<char>(1 << 20);
  std::size_t Pos = 0, Len = 0;
  int64_t Line = 1;  // of the next byte
  bool Failed = false;
};
// Bytes one at a time, as the parser takes them, a buffer read at a time.
struct JsonBytes {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  JsonSource* S;
  bool Fill() const {
    if (S->Pos < S->Len) return true;
    if (S->Failed || S->At >= S->In->Size) return false;
    const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(S->In->Size - S->At, 1 << 20));
    if (!Read_Input(*S->In, S->Buffer.data(), n, S->At)) {
      S->Failed = true;
      return false;
    }
    S->At += static_cast<int64_t>(n);
    S->Pos = 0;
    S->Len = n;
    return true;
  }
  const char& operator*() const {
    (void)Fill();
    return S->Buffer[S->Pos];
  }
  void Step() const {
    if (S->Pos < S->Len && S->Buffer[S->Pos] == '\n') ++S->Line;
    ++S->Pos;
  }
  JsonBytes& operator++() {
    Step();
    return *this;
  }
  JsonBytes operator++(int) {
    JsonBytes old = *this;
    Step();
    return old;
  }
  bool operator==(const JsonBytes& o) const {
    const bool end = S == nullptr || !Fill();
    const bool o_end = o.S == nullptr || !o.Fill();
    return end && o_end;
  }
  bool operator!=(const JsonBytes& o) const { return !(*this == o); }
};

// JSON with a fault somewhere: read again in one pass as it comes, so that
// the fault and the problems before it are said as one reading says them.
void Check_Json_Whole(const FileKind& kind, const Input& in, Parsed& p) {
  p = Parsed{};
  JsonSource src{&in};
  JsonReader reader(kind, p, [&](std::size_t position) { return Line_At(in, position); });
  reader.Set_Line_Now([&] { return src.Line; });
  json::sax_parse(JsonBytes{&src}, JsonBytes{nullptr}, &reader);
}

// The pieces parsed a round of one a thread at a time and handed to
// consume in order: while the caller consumes a round, the helpers parse
// the next, so only two rounds' text and records are held. Stops when
// consume says so; 0, or the errno of a failed read.
using Consume = std::function<bool(Parsed&, const std::string& records)>;
int Parse_In_Rounds(const FileKind& kind, Format format, const Input& in,
                    const std::vector<Piece>& pieces, const Consume& consume) {
  const std::size_t threads = Work_Threads();
  struct Round {
    std::vector<std::string> Texts, Records;
    std::vector<Parsed> Got;
    std::size_t First = 0, Count = 0;
    std::atomic<std::size_t> Next{0};
    std::atomic<int> Failed{0};
  };
  Round rounds[2];
  for (Round& r : rounds) {
    r.Texts.resize(threads);
    r.Records.resize(threads);
  }
  auto start = [&](Round& r, std::size_t first) {
    r.First = first;
    r.Count = std::min(threads, pieces.size() - first);
    r.Got.assign(r.Count, Parsed{});
    r.Next = 0;
    r.Failed = 0;
  };
  auto work = [&](Round& r) {
    for (std::size_t i; (i = r.Next.fetch_add(1)) < r.Count;) {
      r.Records[i].clear();
      r.Got[i].Out = &r.Records[i];
      if (!Parse_Piece(kind, format, in, pieces, r.First + i, r.Texts[i], r.Got[i]))
        r.Failed.store(errno ? errno : EIO);
    }
  };
  // -1: consume said stop.
  auto hand = [&](Round& r) -> int {
    if (r.Failed.load()) return r.Failed.load();
    for (std::size_t i = 0; i < r.Count; ++i)
      if (!consume(r.Got[i], r.Records[i])) return -1;
    return 0;
  };
  if (pieces.empty()) return 0;
  start(rounds[0], 0);
  platform::On_Threads(rounds[0].Count, [&](std::size_t) { work(rounds[0]); });
  for (std::size_t first = 0, cur = 0; first < pieces.size(); first += threads, cur ^= 1) {
    Round& now = rounds[cur];
    Round& ahead = rounds[cur ^ 1];
    const std::size_t next_first = first + threads;
    int rc;
    if (next_first < pieces.size()) {
      start(ahead, next_first);
      platform::TaskGroup group;
      for (std::size_t t = 0; t + 1 < ahead.Count; ++t)
        if (!group.Run([&] { work(ahead); })) break;
      rc = hand(now);
      if (rc != 0) ahead.Next = ahead.Count;  // what is not started never will be
      work(ahead);                            // what no helper took
      if (!group.Wait()) platform::Helper_Lost("a helper thread parsing an import");
    } else {
      rc = hand(now);
    }
    if (rc > 0) return rc;
    if (rc < 0) return 0;
  }
  return 0;
}

// The checked records of a larger input, in an unnamed file beside the
// journal. Written through the file layer, so that a full disk (or a fault
// a test injects) reaches it like any other write.
struct Scratch {
  platform::dos::File File;
  int64_t Size = 0;
  // False when it cannot take them all: it is closed then, its room given
  // back before the rebuild needs it. A write past the file-size limit is
  // never tried (it would end the process with SIGXFSZ).
  bool Add(const std::string& records) {
    const int64_t end = Size + static_cast<int64_t>(records.size());
    if (platform::dos::Beyond_Size_Limit(end) ||
        platform::dos::Write_At(File, Size, records.data(), records.size()) != 0) {
      (void)File.Close();
      return false;
    }
    Size = end;
    return true;
  }
};

// Every piece checked; the problems in the input's order, none past the
// first malformed piece (the split past it is not trusted). While nothing
// is wrong the records go to `held` when it is given, or else to the
// scratch file when it is open (one that cannot be written is closed: the
// rebuild parses the input again).
bool Check(const FileKind& kind, Format format, const Input& in, const std::vector<Piece>& pieces,
           bool plain_array, Parsed& all, int& err, std::vector<std::string>* held,
           Scratch& scratch) {
  all = Parsed{};
  const int rc =
      Parse_In_Rounds(kind, format, in, pieces, [&](Parsed& p, const std::string& records) {
        all.Count += p.Count;
        all.Problem_Count += p.Problem_Count;
        for (Problem& pr : p.Problems)
          if (all.Problems.size() < kShownProblems) all.Problems.push_back(std::move(pr));
        if (all.Problem_Count == 0) {
          if (held) {
            held->push_back(records);
          } else if (scratch.File.Is_Open()) {
            (void)scratch.Add(records);
          }
        }
        if (p.Broken) all.Broken = true;
        if (p.Needs_Lines) all.Needs_Lines = true;
        return !p.Broken;
      });
  if (rc > 0) {
    err = rc;
    return false;
  }
  if (format == Format::Json && (all.Broken || all.Needs_Lines || !plain_array))
    Check_Json_Whole(kind, in, all);
  return true;
}

FileError Input_Changed(const std::string& shown, int code) {
  FileError e = File_Failure("read", shown, code ? code : EIO);
  if (!code) e.Reason = "it changed while it was imported";
  return e;
}

// The pieces parsed again and written in order.
FileError Fill_From_Pieces(const FileKind& kind, Format format, const Input& in,
                           const std::vector<Piece>& pieces, const std::string& shown,
                           RebuildOutput& out, int64_t& written) {
  FileError result;
  const int rc =
      Parse_In_Rounds(kind, format, in, pieces, [&](Parsed& p, const std::string& records) {
        if (p.Problem_Count > 0) {
          result = Input_Changed(shown, 0);
          return false;
        }
        if (FileError w = out.Write(records.data(), records.size())) {
          result = w;
          return false;
        }
        written += p.Count;
        return true;
      });
  if (rc > 0) return Input_Changed(shown, rc);
  return result;
}

}  // namespace

int Import(const FileKind& kind, const std::string& input, const std::string& given, Format format,
           bool replace, bool dry_run) {
  std::string shown = input == "-" ? "standard input" : given;
  Input in;
  std::string why;
  if (!Open_Input(kind, input, in, why)) {
    Report(shown, why);
    return kCannot;
  }
  std::vector<Piece> pieces;
  bool plain_array = true;
  Parsed parsed;
  std::vector<std::string> held;
  // A larger input's records wait in a scratch file beside the journal, so
  // that the rebuild's two runs read them, not parse the input again.
  Scratch scratch;
  int err = 0;
  if (in.Size > kHeldInput) {
    std::string folder;
    scratch.File = platform::dos::File(Unnamed_File(kind, folder));
  }
  try {
    if (!Split(in, format, pieces, plain_array) ||
        !Check(kind, format, in, pieces, plain_array, parsed, err,
               in.Size <= kHeldInput ? &held : nullptr, scratch)) {
      Report(shown, std::strerror(err ? err : errno));
      return kCannot;
    }
  } catch (const std::bad_alloc&) {
    return Report_Error(
        No_Memory("import", shown, "Not enough memory to check it",
                  "nothing was imported; " + std::string(kind.Names.Data) + " is unchanged."));
  }
  if (parsed.Problem_Count > 0) {
    // A field's name and text are the input's: never a control on the terminal.
    for (const Problem& pr : parsed.Problems)
      Report(shown, pr.Where + (pr.Field.empty() ? "" : ", field " + Without_Controls(pr.Field)) +
                        (pr.Why.empty() ? "" : ": " + Without_Controls(pr.Why)));
    if (parsed.Problem_Count > static_cast<int64_t>(parsed.Problems.size()))
      Report(shown, "and " + std::to_string(parsed.Problem_Count - parsed.Problems.size()) +
                        " more like these");
    Report(kind.Names.Data, "nothing was imported; it is unchanged");
    return kCannot;
  }

  RecordFileBase file(kind.Names, kind.Record_Size);
  if (FileError e = file.Open()) return Report_Open_Failure(e, kind.Names.Data);
  Report_Partial(kind.Names.Data, file.Partial_Bytes(), kind.Noun);
  const std::size_t size = kind.Record_Size;
  auto fill = [&](RebuildOutput& out, int64_t count) -> FileError {
    if (!replace) {
      // The records there stay first, in their order.
      const std::size_t chunk = (1u << 20) / size;
      std::vector<char> buffer(chunk * size);
      for (int64_t first = 0; first < count;) {
        std::size_t n =
            static_cast<std::size_t>(std::min<int64_t>(count - first, static_cast<int64_t>(chunk)));
        if (FileError r = file.Read_Records_At(first, buffer.data(), n)) return r;
        if (FileError w = out.Write(buffer.data(), n * size)) return w;
        first += static_cast<int64_t>(n);
      }
    }
    int64_t written = 0;
    if (!held.empty()) {
      for (const std::string& r : held) {
        if (FileError w = out.Write(r.data(), r.size())) return w;
        written += static_cast<int64_t>(r.size() / size);
      }
    } else if (scratch.File.Is_Open()) {
      std::vector<char> buffer(1 << 20);
      for (int64_t at = 0; at < scratch.Size;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<int64_t>(scratch.Size - at, 1 << 20));
        if (!Read_At(scratch.File.Fd(), buffer.data(), n, at))
          return File_Failure("read", "the copy of the records beside the journal", errno);
        if (FileError w = out.Write(buffer.data(), n)) return w;
        at += static_cast<int64_t>(n);
      }
      written = scratch.Size / static_cast<int64_t>(size);
    } else if (FileError f = Fill_From_Pieces(kind, format, in, pieces, shown, out, written)) {
      return f;
    }
    if (written != parsed.Count) return Input_Changed(shown, 0);
    return FileError{};
  };
  FileError e;
  // Counted as the rebuild plans (a dry run stops there): the records
  // rewritten, and with -v each by number and its first text.
  RebuildReport report;
  const ChangedRecords which(report, kind);
  {
    Progress progress("importing into " + std::string(kind.Names.Data), 0);
    RecordFileBase::RebuildOptions options;
    options.Dry_Run = dry_run;
    options.Report = &report;
    e = file.Rebuild(
        [&](RebuildOutput& out, int64_t count) -> FileError {
          try {
            return fill(out, count);
          } catch (const std::bad_alloc&) {
            // What the rebuild wrote so far is put back from its journal.
            return No_Memory("import into", kind.Names.Data, "Not enough memory to import", "");
          }
        },
        options);
  }
  (void)file.Close();
  if (e) {
    return Report_Error(e);
  }
  const std::string noun(kind.Noun);
  std::string counted = "import: " + Count_Of(parsed.Count, noun);
  if (replace)
    counted += (dry_run ? " would replace the " : " replaced the ") +
               Count_Of(report.Records, noun) + " there";
  else
    counted += dry_run ? " would be added" : " added";
  counted +=
      " from " + shown + " (" + std::to_string(report.Changed) + " of " +
      Count_Of(std::max(report.Records, replace ? parsed.Count : report.Records + parsed.Count),
               noun) +
      (dry_run ? " would be rewritten)" : " rewritten)");
  if (dry_run)
    Say(counted + "; a dry run: " + std::string(kind.Names.Data) + " is unchanged");
  else
    Tell(counted);
  if (!dry_run) Log_Line(kind.Names.Data, counted);
  which.Tell_Them();
  return kOk;
}

}  // namespace cli
