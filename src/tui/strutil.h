// Conversions between numbers and texts, and centring, shared by the forms,
// the editors and the listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Shortest decimal form: no leading zeros, "-" before a negative value.
std::string Int_To_Str(int32_t value);

// Exactly width characters (0-255): the text centred on fill characters, an
// odd spare character falling on the right; a longer text is cut evenly at
// both ends, an odd extra character being cut on the right.
std::string Center_Text(std::string_view text, int width, char fill);

// Leading spaces, an optional sign, then decimal digits or "$" and hex
// digits. Anything else (trailing spaces too), no digits, or a value that
// does not fit in 32 signed bits gives 0.
int32_t Str_To_Long(std::string_view text);

// What Str_To_Long made of a text, for callers that must tell a bad entry
// from a real 0.
enum class LongReading { kNumber, kTooLarge, kNotANumber };
LongReading Read_Long(std::string_view text, int32_t& value);

// Fixed-point text with the given decimals, leading spaces removed.
std::string Real_To_Str(double value, int decimals);
