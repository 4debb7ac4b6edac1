// The text stamps put into new records, and the first-letter capitalisation
// applied to names and texts before they are stored.
#pragma once

#include <string>
#include <string_view>

// HH:MM:SS, 24-hour clock.
std::string Time_Stamp();
// MM-DD-YY.
std::string Date_Stamp();
// 0 to 99 as two digits: "07", "42".
std::string Two_Digits(int n);
// The text (at most 255 characters) with a first letter a-z made upper case;
// nothing else changes.
std::string Capitalize_First(std::string_view text);
