/*
 * Pins down the conversions between numbers and text, and the centring of text in a field, with
 * tables of inputs and exact results. The functions get all they need as arguments, so the cases
 * do not depend on their order. Most of the cases sit at an edge: the ends of the 32-bit range, an
 * odd spare character, or text that stops being a number partway.
 */
#include "tui/strutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int. It also
// has no positive counterpart in 32 bits, so a conversion that simply negates first would fail on
// it.
TEST(StrUtilTest, IntToStr) {
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {-5, "-5"},
               {999999999, "999999999"},
               {2147483647, "2147483647"},
               {-2147483647 - 1, "-2147483648"}};
  for (auto c : cases) EXPECT_EQ(Int_To_Str(c.value), c.text) << c.value;
}

TEST(StrUtilTest, CenterText) {
  const std::string invalid = "Invalid number - press any key ... and make correction!";
  struct Case {
    std::string text;
    int width;
    char fill;
    std::string result;
  } cases[] = {
      {invalid, 80, ' ', std::string(12, ' ') + invalid + std::string(13, ' ')},
      {"abc", 2, '.', "ab"},    // one extra character: cut on the right
      {"abcd", 2, '.', "bc"},   // cut evenly
      {"abcde", 2, '.', "bc"},  // (5 - 2) div 2 + 1 = 2
      {"ab", 5, '*', "*ab**"},  // the odd spare character on the right
      {"ab", 4, '*', "*ab*"},
      {"", 3, '-', "---"},
      {"xyz", 0, ' ', ""},
      {"xyz", 3, ' ', "xyz"},
      {std::string(48, 'm'), 80, ' ',
       std::string(16, ' ') + std::string(48, 'm') + std::string(16, ' ')},
  };
  for (const auto& c : cases) {
    std::string r = Center_Text(c.text, c.width, c.fill);
    EXPECT_EQ(r, c.result) << '"' << c.text << "\" " << c.width;
    // The result has exactly the asked width, whether the text was padded or cut; callers can
    // count on it to fill a field.
    EXPECT_EQ(r.size(), static_cast<std::size_t>(c.width));
  }
  EXPECT_EQ(Center_Text("a", 255, ' ').size(), 255u);
}

// Leading blanks, one sign and a $ for hexadecimal are accepted; a blank after the sign or after
// the digits is not. Range is judged with the sign, so 2147483648 is too large while -2147483648
// is a number. A bad character outweighs size: the long row of nines is too large, but with an x
// at its end it is not a number.
TEST(StrUtilTest, StrToLong) {
  struct Case {
    const char* text;
    int32_t value;
    LongReading reading;
  } cases[] = {
      {"", 0, LongReading::kNotANumber},
      {"0", 0, LongReading::kNumber},
      {"12", 12, LongReading::kNumber},
      {" 12", 12, LongReading::kNumber},
      {"   -7", -7, LongReading::kNumber},
      {"+42", 42, LongReading::kNumber},
      {"12 ", 0, LongReading::kNotANumber},
      {"abc", 0, LongReading::kNotANumber},
      {"1-2", 0, LongReading::kNotANumber},
      {"1.5", 0, LongReading::kNotANumber},
      {"1E3", 0, LongReading::kNotANumber},
      {"+", 0, LongReading::kNotANumber},
      {"-", 0, LongReading::kNotANumber},
      {"$", 0, LongReading::kNotANumber},
      {"-$", 0, LongReading::kNotANumber},
      {"$1F", 31, LongReading::kNumber},
      {"$ff", 255, LongReading::kNumber},
      {"-$10", -16, LongReading::kNumber},
      {"$7FFFFFFF", 2147483647, LongReading::kNumber},
      {"$80000000", 0, LongReading::kTooLarge},
      {"$G", 0, LongReading::kNotANumber},
      {"2147483647", 2147483647, LongReading::kNumber},
      {"2147483648", 0, LongReading::kTooLarge},
      {"-2147483648", -2147483647 - 1, LongReading::kNumber},
      {"-2147483649", 0, LongReading::kTooLarge},
      {"000000000000000000042", 42, LongReading::kNumber},
      {"99999999999999999999999999", 0, LongReading::kTooLarge},
      {"99999999999999999999999999x", 0, LongReading::kNotANumber},
      {"- 5", 0, LongReading::kNotANumber},
  };
  for (auto c : cases) {
    // Str_To_Long gives 0 both for a real zero and for text it cannot read; only the reading from
    // Read_Long tells them apart.
    EXPECT_EQ(Str_To_Long(c.text), c.value) << '"' << c.text << '"';
    int32_t v = 99;
    EXPECT_EQ(Read_Long(c.text, v), c.reading) << '"' << c.text << '"';
  }
}

TEST(StrUtilTest, RealToStrWholeNumbers) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{65536, 0, "65536"},
               {0, 0, "0"},
               {75, 0, "75"},
               {-12, 0, "-12"},
               {4294967295.0, 0, "4294967295"},
               {2.5, 2, "2.50"}};
  // 4294967295 is beyond a signed 32-bit integer, so the value must not pass through one. With 2
  // decimals, 2.5 is filled out to 2.50.
  for (auto c : cases) EXPECT_EQ(Real_To_Str(c.value, c.decimals), c.text) << c.value;
}

}  // namespace
