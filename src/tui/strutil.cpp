/*
 * Turns numbers into text and back and fits text to a width; Read_Long does the parsing, and
 * Str_To_Long folds both of its failure results into 0.
 */
#include "tui/strutil.h"

#include <algorithm>
#include <cstdio>

std::string Int_To_Str(int32_t value) {
  return std::to_string(value);
}

std::string Center_Text(std::string_view text, int width, char fill) {
  width = std::clamp(width, 0, 255);
  std::string out(static_cast<std::size_t>(width), fill);
  int len = static_cast<int>(text.size());
  if (len <= width) {
    // The halved difference rounds down: "abc" in width 8 gets 2 fill characters on the left and 3
    // on the right.
    out.replace(static_cast<std::size_t>((width - len) / 2), text.size(), text);
  } else {
    out = std::string(
        text.substr(static_cast<std::size_t>((len - width) / 2), static_cast<std::size_t>(width)));
  }
  return out;
}

namespace {

int Digit_Value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

LongReading Read_Long(std::string_view text, int32_t& value) {
  value = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // Catches empty text, a lone sign and a lone "$", which the loop below would let through as 0.
  if (i == text.size()) return LongReading::kNotANumber;
  // Accumulate in 64 bits and stop counting once past any 32-bit value, so
  // a long run of digits cannot overflow the accumulator.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t v = 0;
  bool too_large = false;
  for (; i < text.size(); ++i) {
    int d = Digit_Value(text[i], hex);
    if (d < 0) return LongReading::kNotANumber;
    // Digits past the limit are still checked, so "99999999999x" is not a number rather than too
    // large.
    if (!too_large) {
      v = v * (hex ? 16 : 10) + d;
      if (v > limit) too_large = true;
    }
  }
  if (too_large) return LongReading::kTooLarge;
  value = static_cast<int32_t>(negative ? -v : v);
  return LongReading::kNumber;
}

int32_t Str_To_Long(std::string_view text) {
  int32_t value;
  return Read_Long(text, value) == LongReading::kNumber ? value : 0;
}

std::string Real_To_Str(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 30);
  // A double has at most 309 digits before the point; with sign, point and 30 decimals that makes
  // 341 characters.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%20.*f", decimals, value);
  std::string out(buffer);
  out.erase(0, out.find_first_not_of(' '));
  return out;
}
