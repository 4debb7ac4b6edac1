// Helpers for tests of the player file: records as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// One 200-byte record; bytes after each text are zeros, the game's bytes
// (58-199) count up from `game` so a test can tell them apart.
inline std::string User(std::string_view name, int32_t score, std::string_view date = "10-24-94",
                        std::string_view time = "13:15:00", uint8_t game = 1) {
  std::string r(200, '\0');
  auto put = [&](std::size_t at, std::size_t cap, std::string_view s) {
    r[at] = static_cast<char>(s.size());
    for (std::size_t i = 0; i < s.size() && i < cap; ++i) r[at + 1 + i] = s[i];
  };
  put(0, 35, name);
  auto u = static_cast<uint32_t>(score);
  for (int b = 0; b < 4; ++b) r[36 + b] = static_cast<char>((u >> (8 * b)) & 0xFF);
  put(40, 8, date);
  put(49, 8, time);
  for (std::size_t k = 58; k < 200; ++k) r[k] = static_cast<char>(game + k);
  return r;
}

// Fields of record n in file bytes.
inline std::string User_Text(const std::string& bytes, std::size_t n, std::size_t at,
                             std::size_t cap) {
  const char* r = bytes.data() + n * 200;
  std::size_t len = static_cast<uint8_t>(r[at]);
  if (len > cap) len = cap;
  return std::string(r + at + 1, len);
}
inline std::string Name_Of(const std::string& bytes, std::size_t n) {
  return User_Text(bytes, n, 0, 35);
}
inline int32_t Score_Of(const std::string& bytes, std::size_t n) {
  uint32_t u = 0;
  for (int b = 3; b >= 0; --b) u = (u << 8) | static_cast<uint8_t>(bytes[n * 200 + 36 + b]);
  return static_cast<int32_t>(u);
}
inline std::string Game_Bytes_Of(const std::string& bytes, std::size_t n) {
  return bytes.substr(n * 200 + 58, 142);
}

}  // namespace testing_support
