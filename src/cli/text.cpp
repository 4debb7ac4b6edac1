/*
 * Converts record texts between CP437 bytes and UTF-8, and writes and reads CSV with libcsv. Both
 * directions of the conversion rest on Glyph, through tables built at first use, so they cannot
 * drift apart. For reading, Read_Csv feeds libcsv line by line, and the callbacks gather fields in
 * a shared Reader until a row is complete and goes to the caller's function.
 */
#include "cli/text.h"

#include <csv.h>

#include <array>
#include <unordered_map>

#include "platform/input_decoder.h"
#include "platform/pc.h"

namespace cli {
namespace {

constexpr char32_t kNulGlyph = 0x2400;

char32_t Glyph(uint8_t code) {
  return code == 0 ? kNulGlyph : platform::Cp437_To_Unicode(code);
}

const std::array<std::string, 256>& Utf8_Glyphs() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> g;
    for (int c = 0; c < 256; ++c) platform::Append_Utf8(g[c], Glyph(static_cast<uint8_t>(c)));
    return g;
  }();
  return glyphs;
}

const std::unordered_map<char32_t, uint8_t>& Codes() {
  static const std::unordered_map<char32_t, uint8_t> codes = [] {
    std::unordered_map<char32_t, uint8_t> m;
    // emplace keeps an entry already there, so if two codes shared a glyph the lower one would
    // win.
    for (int c = 0; c < 256; ++c)
      m.emplace(Glyph(static_cast<uint8_t>(c)), static_cast<uint8_t>(c));
    m.emplace(U'\0', 0);  // a JSON "\u0000" means the same
    return m;
  }();
  return codes;
}

std::string Code_Point_Name(char32_t c) {
  char buf[16];
  // Four hex digits at least, more when needed: U+20AC, U+1F600. Even eight digits fit the buffer.
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace

void Append_Cp437_As_Utf8(std::string& out, std::string_view cp437) {
  const auto& glyphs = Utf8_Glyphs();
  for (char ch : cp437) {
    // char may be signed, and a byte from 0x80 up would then be a negative index.
    auto c = static_cast<uint8_t>(ch);
    if (c >= 0x20 && c < 0x7F)
      out += ch;
    else
      out += glyphs[c];
  }
}

std::string Without_Controls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<uint8_t>(utf8[i]);
    // Going byte by byte does not split characters: every byte of a multi-byte UTF-8 sequence is
    // 0x80 or more, so it fails this test and is copied as it is.
    if (c < 0x20 || c == 0x7F)
      Append_Cp437_As_Utf8(out, utf8.substr(i, 1));
    else
      out += utf8[i];
  }
  return out;
}

// out is cleared first, so s must not view it. On failure it holds the part converted so far, and
// why is set only then.
bool Utf8_To_Cp437(std::string_view s, std::string& out, std::string& why) {
  out.clear();
  const auto& codes = Codes();
  for (std::size_t i = 0; i < s.size();) {
    // A run of printable ASCII is its own code, taken at once.
    std::size_t run = i;
    while (run < s.size() && static_cast<uint8_t>(s[run]) >= 0x20 &&
           static_cast<uint8_t>(s[run]) < 0x7F)
      ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    auto b = static_cast<uint8_t>(s[i]);
    char32_t c = b;
    std::size_t n = 1;
    // A byte below 0x80 that gets here is a control or DEL and stands for itself, one byte long.
    // Anything else is decoded, and n becomes the length of the whole sequence.
    if (b >= 0x80) {
      const platform::Utf8Read r = platform::Read_Utf8(s.substr(i));
      if (r.Status != platform::Utf8Read::kChar) {
        why = "not UTF-8 text";
        return false;
      }
      c = r.Code;
      n = r.Used;
    }
    auto it = codes.find(c);
    if (it == codes.end()) {
      why = "the character " + Code_Point_Name(c) + " has no CP437 code";
      return false;
    }
    out += static_cast<char>(it->second);
    i += n;
  }
  return true;
}

void Append_Csv_Field(std::string& out, std::string_view field) {
  // The emptiness test must come first, as front and back need a character. Outer spaces are
  // quoted too, since some readers trim them.
  bool quote = !field.empty() && (field.front() == ' ' || field.back() == ' ' ||
                                  field.find_first_of(",\"\r\n") != std::string_view::npos);
  if (!quote) {
    out += field;
    return;
  }
  std::size_t at = out.size();
  // With no buffer csv_write only answers the size needed, quotes included: a"b takes 3 bytes and
  // becomes "a""b", 6 bytes. The second call then writes behind what out already held.
  std::size_t need = csv_write(nullptr, 0, field.data(), field.size());
  out.resize(at + need);
  csv_write(out.data() + at, need, field.data(), field.size());
}

namespace {

struct Reader {
  const std::function<void(CsvRow&)>* Row;
  CsvRow Current;
  int64_t Line = 0;       // the physical line being read
  int64_t Row_Start = 0;  // the line the current row began on
};

void On_Field(void* data, std::size_t n, void* self) {
  auto* r = static_cast<Reader*>(self);
  // The field is copied because libcsv reuses its buffer for the next one.
  r->Current.Fields.emplace_back(static_cast<const char*>(data), n);
}

void On_Row(int, void* self) {
  auto* r = static_cast<Reader*>(self);
  r->Current.Line = r->Row_Start;
  (*r->Row)(r->Current);
  // Read_Csv takes an empty list as a sign that no row is under way, so this must follow the
  // hand-over.
  r->Current.Fields.clear();
}

// Spaces are part of a field (RFC 4180); the library would trim them.
int No_Space(unsigned char) {
  return 0;
}

}  // namespace

// Rows before a fault have already been handed over when this answers false, so a caller that
// wants all or nothing must hold them back itself.
bool Read_Csv(std::string_view text, const std::function<void(CsvRow&)>& row, int64_t& bad_line,
              std::string& why) {
  csv_parser p;
  // CSV_STRICT makes a misplaced quote an error, and CSV_STRICT_FINI does so for a quote still
  // open at the end; libcsv would otherwise accept both.
  if (csv_init(&p, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    why = "out of memory";
    return false;
  }
  csv_set_space_func(&p, No_Space);
  Reader r{&row, {}, 0, 0};
  bool ok = true;
  // Fed a line at a time, so that a row and a fault are known by their line.
  for (std::size_t at = 0; at < text.size() && ok;) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    ++r.Line;
    if (p.pstate == 0 && r.Current.Fields.empty()) r.Row_Start = r.Line;  // no row begun
    std::size_t n = end - at;
    if (csv_parse(&p, text.data() + at, n, On_Field, On_Row, &r) != n) {
      ok = false;
      bad_line = r.Line;
      why = csv_error(&p) == CSV_EPARSE ? "a quote out of place" : csv_strerror(csv_error(&p));
    }
    at = end;
  }
  // csv_fini also delivers a last row that has no line end, so it may call the row function once
  // more. An open quote is reported at the line its row began on, as the text's end says little
  // about where it is.
  if (ok && csv_fini(&p, On_Field, On_Row, &r) != 0) {
    ok = false;
    bad_line = r.Row_Start;
    why = "a quoted field that never ends";
  }
  csv_free(&p);
  return ok;
}

}  // namespace cli
