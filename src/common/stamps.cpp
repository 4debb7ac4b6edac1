/*
 * Formats the platform clock as text, reading it once per stamp so that its parts agree, and
 * capitalises first letters.
 */
#include "common/stamps.h"

#include <string>

#include "platform/ascii.h"
#include "platform/pc.h"

std::string Two_Digits(int n) {
  std::string s = std::to_string(n);
  // Pads only a single character: 7 gives "07", 123 stays "123".
  return s.size() == 1 ? "0" + s : s;
}

std::string Time_Stamp() {
  platform::DateTime t = platform::Now();
  return Two_Digits(t.Hour) + ":" + Two_Digits(t.Minute) + ":" + Two_Digits(t.Second);
}

std::string Date_Stamp() {
  platform::DateTime t = platform::Now();
  std::string year = std::to_string(t.Year);
  // 1994 leaves "94".
  year.erase(0, 2);
  return Two_Digits(t.Month) + "-" + Two_Digits(t.Day) + "-" + year;
}

std::string Capitalize_First(std::string_view text) {
  std::string s(text.substr(0, 255));
  if (!s.empty()) s[0] = platform::Upper_Ascii(s[0]);
  return s;
}
