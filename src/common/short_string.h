// A length-prefixed text field as the data files hold it: one length byte,
// then N character bytes of which the first Length are the text. A length
// byte above N comes from a damaged file and is never trusted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255);
  static constexpr std::size_t kCapacity = N;

  uint8_t Length;
  char Text[N];

  // The text, at most N characters whatever the length byte says.
  std::size_t Size() const { return std::min<std::size_t>(Length, N); }
  std::string_view View() const { return {Text, Size()}; }
  std::string Str() const { return std::string(View()); }
  bool Empty() const { return Size() == 0; }
  // Stores text cut to N; the bytes after it keep what they held.
  void Assign(std::string_view text) {
    std::size_t n = std::min(text.size(), N);
    if (n) std::memmove(Text, text.data(), n);
    Length = static_cast<uint8_t>(n);
  }
  // A length byte above N becomes N; nothing else changes.
  void Cut_To_Capacity() {
    if (Length > N) Length = static_cast<uint8_t>(N);
  }
};

// Unsigned 8-bit codes over the shorter length; then the shorter is the smaller.
inline int Compare_Text(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  if (n) {
    int c = std::memcmp(a.data(), b.data(), n);  // memcmp compares as unsigned char
    if (c) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
