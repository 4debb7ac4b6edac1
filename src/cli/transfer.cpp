// export and import: the records as CSV or JSON in UTF-8, and back.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/report.h"
#include "cli/text.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int32_t Score_At(const char* rec, const Column& c) {
  int32_t v;
  std::memcpy(&v, rec + c.Offset, sizeof v);  // little-endian, as the file holds it
  return v;
}

std::string Hex_At(const char* rec, const Column& c) {
  std::string s(c.Size * 2, '0');
  for (std::size_t i = 0; i < c.Size; ++i) {
    auto b = static_cast<uint8_t>(rec[c.Offset + i]);
    s[2 * i] = kHex[b >> 4];
    s[2 * i + 1] = kHex[b & 15];
  }
  return s;
}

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

void Append_Json_Row(std::string& out, const FileKind& kind, const char* rec) {
  ordered_json o;
  for (const Column& c : kind.Columns) {
    std::string name(c.Name);
    switch (c.Type) {
      case ColumnType::Text:
        o[name] = Text_At(rec, c);
        break;
      case ColumnType::Score:
        o[name] = Score_At(rec, c);
        break;
      case ColumnType::Bytes:
        o[name] = Hex_At(rec, c);
        break;
    }
  }
  out += o.dump();
}

}  // namespace

int Export(const FileKind& kind, Format format, const std::string& output) {
  RecordFileBase file(kind.Names, kind.Record_Size);
  if (FileError e = file.Open()) {
    Report_Error(e);
    return kFailed;
  }
  // As list does: game nodes that lock may read but not write meanwhile, so
  // a backup never holds part of a rebuild's old records and part of its new.
  if (FileError e = file.Lock_Shared("read")) {
    e.Outcome = "nothing was exported; try again.";
    Report_Error(e);
    return kFailed;
  }
  Report_Partial(kind.Names.Data, file.Partial_Bytes(), kind.Noun);
  std::string path = output.empty() ? "-" : output;
  Set_Data_On_Stdout(path == "-");
  Output out;
  FileError e = out.Begin(path);
  const int64_t count = file.Record_Count();
  const std::size_t size = kind.Record_Size;
  const std::size_t chunk = (1u << 20) / size;
  std::vector<char> records(chunk * size);
  std::string text;
  if (format == Format::Csv) {
    for (const Column& c : kind.Columns)
      text += std::string(c.Name) + (&c == &kind.Columns.back() ? "\r\n" : ",");
  } else {
    text += "[";
  }
  Progress progress("exporting " + std::string(kind.Names.Data), count);
  for (int64_t first = 0; first < count && !e;) {
    std::size_t n =
        static_cast<std::size_t>(std::min<int64_t>(count - first, static_cast<int64_t>(chunk)));
    e = file.Read_Records_At(first, records.data(), n);
    if (e) {
      e.Outcome = "nothing was exported.";
      break;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const char* rec = records.data() + i * size;
      if (format == Format::Csv) {
        Append_Csv_Row(text, kind, rec);
      } else {
        text += first + static_cast<int64_t>(i) == 0 ? "\n" : ",\n";
        Append_Json_Row(text, kind, rec);
      }
    }
    first += static_cast<int64_t>(n);
    progress.Set(first);
    e = out.Write(text.data(), text.size());
    text.clear();
  }
  if (format == Format::Json) text += count ? "\n]\n" : "]\n";
  if (!e) e = out.Write(text.data(), text.size());
  if (!e) e = out.Commit();
  (void)file.Close();
  if (e) {
    Report_Error(e);
    return kFailed;
  }
  Tell("exported " + std::to_string(count) + " " + std::string(kind.Noun) + "s of " +
       std::string(kind.Names.Data) + " to " + out.Name());
  return kOk;
}

// ---- import ------------------------------------------------------------------

namespace {

// One value as the input gave it: CSV gives only texts; JSON may give numbers.
struct Cell {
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
  std::string Field;
  std::string Why;
};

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
  std::memset(rec, 0, kind.Record_Size);
  std::string cp437;
  for (std::size_t k = 0; k < kind.Columns.size(); ++k) {
    const Column& c = kind.Columns[k];
    const Cell& cell = cells[k];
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
        if (cp437.size() > c.Size) {
          why = std::to_string(cp437.size()) + " characters; the field holds " +
                std::to_string(c.Size);
          return false;
        }
        rec[c.Offset] = static_cast<char>(cp437.size());
        std::memcpy(rec + c.Offset + 1, cp437.data(), cp437.size());
        break;
      }
      case ColumnType::Score: {
        int64_t v = cell.Integer;
        bool ok = !cell.Too_Big;
        if (csv && cell.Kind == Cell::Type::Text) {
          const char* b = cell.Text.data();
          const char* e = b + cell.Text.size();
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
          rec[c.Offset + i] = static_cast<char>(hi * 16 + lo);
        }
        break;
      }
    }
  }
  return true;
}

struct Parsed {
  std::vector<char> Records;
  int64_t Count = 0;
  std::vector<Problem> Problems;
  int64_t Problem_Count = 0;
};

constexpr std::size_t kShownProblems = 20;

void Add_Problem(Parsed& p, Problem problem) {
  ++p.Problem_Count;
  if (p.Problems.size() < kShownProblems) p.Problems.push_back(std::move(problem));
}

void Add_Record(const FileKind& kind, Parsed& p, const std::vector<Cell>& cells, bool csv,
                std::string where) {
  std::size_t at = p.Records.size();
  p.Records.resize(at + kind.Record_Size);
  std::string field, why;
  if (Build_Record(kind, cells, csv, p.Records.data() + at, field, why)) {
    ++p.Count;
  } else {
    p.Records.resize(at);
    Add_Problem(p, {std::move(where), field, why});
  }
}

std::string Header_Of(const FileKind& kind) {
  std::string h;
  for (const Column& c : kind.Columns) h += (h.empty() ? "" : ",") + std::string(c.Name);
  return h;
}

void Parse_Csv(const FileKind& kind, std::string_view text, Parsed& p) {
  bool header = true;
  std::vector<Cell> cells(kind.Columns.size());
  auto row = [&](CsvRow& r) {
    std::string where = "line " + std::to_string(r.Line);
    if (header) {
      header = false;
      bool same = r.Fields.size() == kind.Columns.size();
      for (std::size_t k = 0; same && k < r.Fields.size(); ++k)
        same = r.Fields[k] == kind.Columns[k].Name;
      if (!same) Add_Problem(p, {where, "", "the header row must be " + Header_Of(kind)});
      return;
    }
    if (r.Fields.size() != kind.Columns.size()) {
      Add_Problem(p, {where, "",
                      std::to_string(r.Fields.size()) + " fields; a " + std::string(kind.Noun) +
                          " has " + std::to_string(kind.Columns.size())});
      return;
    }
    for (std::size_t k = 0; k < cells.size(); ++k) {
      cells[k].Kind = Cell::Type::Text;
      cells[k].Text = std::move(r.Fields[k]);
    }
    Add_Record(kind, p, cells, true, where);
  };
  int64_t bad_line = 0;
  std::string why;
  if (!Read_Csv(text, row, bad_line, why))
    Add_Problem(p, {"line " + std::to_string(bad_line), "", why});
  if (header) Add_Problem(p, {"line 1", "", "no header row; it must be " + Header_Of(kind)});
}

// Reads the JSON as it comes, so that a million records never stand in
// memory as a document tree.
class Json_Reader : public nlohmann::json_sax<json> {
 public:
  Json_Reader(const FileKind& kind, Parsed& p, std::string_view text)
      : kind_(kind), p_(p), text_(text), cells_(kind.Columns.size()) {}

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
    }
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
    std::size_t upto = std::min(position, text_.size());
    int64_t line = 1;
    for (std::size_t i = 0; i < upto; ++i) line += text_[i] == '\n';
    std::string why = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." keeps its last part.
    if (auto colon = why.rfind(": "); colon != std::string::npos) why = why.substr(colon + 2);
    Add_Problem(p_, {"line " + std::to_string(line), "", why});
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
    return false;
  }
  bool Value(Cell c) {
    if (depth_ != 2) return Shape();
    if (column_ >= 0) cells_[static_cast<std::size_t>(column_)] = std::move(c);
    return true;
  }

  const FileKind& kind_;
  Parsed& p_;
  std::string_view text_;
  std::vector<Cell> cells_;
  int depth_ = 0;
  int64_t record_ = 0;
  int column_ = -1;
  bool bad_record_ = false;
};

void Parse_Json(const FileKind& kind, std::string_view text, Parsed& p) {
  Json_Reader reader(kind, p, text);
  json::sax_parse(text.begin(), text.end(), &reader);
}

bool Slurp(const std::string& path, std::string& text, int& err) {
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) {
    err = errno;
    return false;
  }
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  err = std::ferror(f) ? EIO : 0;
  if (f != stdin) std::fclose(f);
  return err == 0;
}

}  // namespace

int Import(const FileKind& kind, const std::string& input, const std::string& given, Format format,
           bool replace) {
  std::string shown = input == "-" ? "standard input" : given;
  std::string text;
  int err = 0;
  if (!Slurp(input, text, err)) {
    Report(shown, std::strerror(err));
    return kFailed;
  }
  Parsed parsed;
  if (format == Format::Csv)
    Parse_Csv(kind, text, parsed);
  else
    Parse_Json(kind, text, parsed);
  if (parsed.Problem_Count > 0) {
    // A field's name and text are the input's: never a control on the terminal.
    for (const Problem& pr : parsed.Problems)
      Report(shown, pr.Where + (pr.Field.empty() ? "" : ", field " + Without_Controls(pr.Field)) +
                        (pr.Why.empty() ? "" : ": " + Without_Controls(pr.Why)));
    if (parsed.Problem_Count > static_cast<int64_t>(parsed.Problems.size()))
      Report(shown, "and " + std::to_string(parsed.Problem_Count - parsed.Problems.size()) +
                        " more like these");
    Report(kind.Names.Data, "nothing was imported; it is unchanged");
    return kFailed;
  }
  text = std::string();

  RecordFileBase file(kind.Names, kind.Record_Size);
  if (FileError e = file.Open()) {
    if (e.Code == ENOENT) e.Outcome = "krovnest init makes an empty one.";
    Report_Error(e);
    return kFailed;
  }
  Report_Partial(kind.Names.Data, file.Partial_Bytes(), kind.Noun);
  const std::size_t size = kind.Record_Size;
  FileError e;
  {
    Progress progress("importing into " + std::string(kind.Names.Data), 0);
    e = file.Rebuild([&](RebuildOutput& out, int64_t count) -> FileError {
      if (!replace) {
        // The records there stay first, in their order.
        const std::size_t chunk = (1u << 20) / size;
        std::vector<char> buffer(chunk * size);
        for (int64_t first = 0; first < count;) {
          std::size_t n = static_cast<std::size_t>(
              std::min<int64_t>(count - first, static_cast<int64_t>(chunk)));
          if (FileError r = file.Read_Records_At(first, buffer.data(), n)) return r;
          if (FileError w = out.Write(buffer.data(), n * size)) return w;
          first += static_cast<int64_t>(n);
        }
      }
      return out.Write(parsed.Records.data(), parsed.Records.size());
    });
  }
  (void)file.Close();
  if (e) {
    Report_Error(e);
    return kFailed;
  }
  Tell(std::string(replace ? "replaced the records of " : "appended to ") +
       std::string(kind.Names.Data) + ": " + std::to_string(parsed.Count) + " " +
       std::string(kind.Noun) + "s from " + shown);
  return kOk;
}

}  // namespace cli
