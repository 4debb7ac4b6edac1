// ASCII letter case, the way DOS folded names and keys: only a-z and A-Z
// change; every other CP437 byte stays as it is.
#pragma once

#include <cstdint>

namespace platform {

constexpr bool Is_Lower_Ascii(uint8_t c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool Is_Upper_Ascii(uint8_t c) {
  return c >= 'A' && c <= 'Z';
}
constexpr uint8_t Upper_Ascii(uint8_t c) {
  return Is_Lower_Ascii(c) ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
}
constexpr uint8_t Lower_Ascii(uint8_t c) {
  return Is_Upper_Ascii(c) ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}
constexpr char Upper_Ascii(char c) {
  return static_cast<char>(Upper_Ascii(static_cast<uint8_t>(c)));
}

}  // namespace platform
