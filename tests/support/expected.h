// What the data files and listings must hold after an operation, worked out
// from the bytes alone (not through the program's file code), and what may
// lie in a folder after it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/listing_file.h"

namespace testing_support {

inline constexpr std::size_t kPuzzleBytes = 126;
inline constexpr std::size_t kUserBytes = 200;

// A field's text: the length byte capped at the capacity.
inline std::string_view Text_At_Offset(std::string_view record, std::size_t at, std::size_t cap) {
  std::size_t n = std::min<std::size_t>(static_cast<uint8_t>(record[at]), cap);
  return record.substr(at + 1, n);
}

// The whole records of a file, and the bytes of a last one cut short.
struct Records {
  std::vector<std::string> Whole;
  std::string Tail;
  std::string Bytes() const {
    std::string s;
    s.reserve(Whole.size() * (Whole.empty() ? 0 : Whole[0].size()) + Tail.size());
    for (const auto& r : Whole) s += r;
    return s + Tail;
  }
};
inline Records Split(std::string_view bytes, std::size_t size) {
  Records r;
  std::size_t whole = bytes.size() / size;
  r.Whole.reserve(whole);
  for (std::size_t i = 0; i < whole; ++i) r.Whole.emplace_back(bytes.substr(i * size, size));
  r.Tail = std::string(bytes.substr(whole * size));
  return r;
}

// The player editor's delete of record `drop`.
inline std::string Expected_User_Delete(std::string_view bytes, std::size_t drop) {
  Records r = Split(bytes, kUserBytes);
  if (drop < r.Whole.size()) r.Whole.erase(r.Whole.begin() + static_cast<std::ptrdiff_t>(drop));
  return r.Bytes();
}

// The puzzle editor's delete of record `drop`: every author of exactly
// " Unknow Author" copied as "Unknow Author" (the bytes after it stay).
inline std::string Expected_Puzzle_Delete(std::string_view bytes, std::size_t drop) {
  Records r = Split(bytes, kPuzzleBytes);
  if (drop < r.Whole.size()) r.Whole.erase(r.Whole.begin() + static_cast<std::ptrdiff_t>(drop));
  for (auto& rec : r.Whole) {
    if (Text_At_Offset(rec, 72, 35) == " Unknow Author") {
      rec[72] = 13;
      rec.replace(73, 13, "Unknow Author");
    }
  }
  return r.Bytes();
}

// Sort keys: offset and capacity of the field (Title, Type, Author, Date).
struct KeyField {
  std::size_t At, Cap;
};
inline constexpr KeyField kSortFields[4] = {{21, 50}, {0, 20}, {72, 35}, {108, 8}};

// Ascending unsigned bytes, a shorter key first; equal keys in the reverse
// of their order in the file.
inline std::vector<std::size_t> Sorted_Order(const Records& r, int key) {
  KeyField f = kSortFields[key];
  std::vector<std::size_t> order(r.Whole.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    std::string_view ka = Text_At_Offset(r.Whole[a], f.At, f.Cap);
    std::string_view kb = Text_At_Offset(r.Whole[b], f.At, f.Cap);
    // string_view compares with char_traits<char>, which compares as unsigned char.
    int c = ka.compare(kb);
    if (c != 0) return c < 0;
    return a > b;
  });
  return order;
}
inline std::string Expected_Sort(std::string_view bytes, int key) {
  Records r = Split(bytes, kPuzzleBytes);
  Records out;
  out.Tail = r.Tail;
  for (std::size_t i : Sorted_Order(r, key)) out.Whole.push_back(r.Whole[i]);
  return out.Bytes();
}

inline std::string Puzzle_Listing(std::string_view bytes) {
  Records r = Split(bytes, kPuzzleBytes);
  std::string s;
  for (const auto& rec : r.Whole) {
    std::string_view type = Text_At_Offset(rec, 0, 20), by = Text_At_Offset(rec, 72, 35);
    s += " Puzzle Name :  " + std::string(Text_At_Offset(rec, 21, 50)) + "\r\n";
    s += " Puzzle Type :  " + std::string(type) + std::string(21 - type.size(), ' ');
    s += by.empty() ? std::string("  ->   Puzzle BY :  Unknow Author ")
                    : "  ->   Puzzle BY :  " + std::string(by);
    s += "\r\n Puzzle Date :  " + std::string(Text_At_Offset(rec, 108, 8)) +
         "   Puzzle Time :  " + std::string(Text_At_Offset(rec, 117, 8)) + "\r\n\r\n";
  }
  return s;
}

inline std::string User_Listing(std::string_view bytes) {
  Records r = Split(bytes, kUserBytes);
  std::string s;
  for (const auto& rec : r.Whole) {
    std::string_view name = Text_At_Offset(rec, 0, 35);
    uint32_t u = 0;
    for (int b = 3; b >= 0; --b) u = (u << 8) | static_cast<uint8_t>(rec[36 + b]);
    s += " User Name :  " + std::string(name) + std::string(41 - name.size(), ' ') + "\r\n";
    s += "  On : " + std::string(Text_At_Offset(rec, 40, 8)) +
         "  At : " + std::string(Text_At_Offset(rec, 49, 8)) +
         "   Scored : " + std::to_string(static_cast<int32_t>(u)) + "\r\n\r\n";
  }
  return s;
}

// The temporary files of a listing (named "PUZZLES.TXT", ...) in a folder.
inline std::vector<std::string> Listing_Temps(const std::filesystem::path& dir,
                                              std::string_view listing) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (Is_Listing_Temp_Name(listing, name)) out.push_back(name);
  }
  return out;
}

// The names in a folder other than the ones expected there. The last
// rebuild's undo record (PUZZLES.UND, ZILVAR.UND) is expected anywhere.
inline std::vector<std::string> Strangers(const std::filesystem::path& dir,
                                          const std::set<std::string>& expected) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name == "PUZZLES.UND" || name == "ZILVAR.UND") continue;
    if (!expected.count(name)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace testing_support
