// Texts of the data files as UTF-8, and CSV rows, for export and import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Every byte as its CP437 glyph, as the screen shows it; code 0, which the
// screen shows as a blank like the space, becomes U+2400 so that each of
// the 256 codes has a glyph of its own and comes back as itself.
void Append_Cp437_As_Utf8(std::string& out, std::string_view cp437);
// Text from an input (UTF-8) fit for a message on a terminal: each ASCII
// control byte (0-31, 127) becomes its glyph, as above; the rest is kept.
std::string Without_Controls(std::string_view utf8);
// The way back; false with the reason (a character with no CP437 code, or
// bytes that are not UTF-8) at the first one that cannot be taken.
bool Utf8_To_Cp437(std::string_view utf8, std::string& cp437, std::string& why);

// One CSV field, quoted when it needs to be (RFC 4180).
void Append_Csv_Field(std::string& out, std::string_view field);

// Reads CSV (RFC 4180: quoted fields may hold commas, quotes as "" and line
// breaks; rows end in CRLF or LF) and hands over each row with the line it
// starts on. False with the line and the reason on a malformed row.
struct CsvRow {
  std::vector<std::string> Fields;
  int64_t Line = 0;
};
bool Read_Csv(std::string_view text, const std::function<void(CsvRow&)>& row, int64_t& bad_line,
              std::string& why);

}  // namespace cli
