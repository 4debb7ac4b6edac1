// The find's filter in vectors, one kernel written once and compiled for
// each instruction set Highway offers (SSSE3 to AVX-512 on x86, NEON and SVE
// on ARM); the machine's own are chosen at run time. BlockSearch's own loop
// is the reference it is tested against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace search_simd {

// What the filter looks for: each record's starts [Lo, Lo + Span], where
// byte k of the text is at distance At[k]; a byte b passes for k when
// (b | Fold[k]) == Byte[k]. The third only when Three. A record whose starts
// all fail holds no match; for the others Holds(search, record, start) says
// whether a match starts there.
struct Filter {
  std::size_t Size = 0;
  std::size_t Lo = 0, Span = 0;
  std::size_t At[3] = {};
  uint8_t Byte[3] = {}, Fold[3] = {};
  bool Three = false;
  const void* Search = nullptr;
  bool (*Holds)(const void* search, const unsigned char* record, std::size_t start) = nullptr;
};

// The first of records [from, count) of `block` that holds the text, as far
// as the vectors can take them without reading past the block: those up to
// `done` (set to at least from); the first below it that holds the text, or
// done when none does. The caller looks at the rest.
using Scan_Fn = std::size_t (*)(const Filter& filter, const unsigned char* block, std::size_t count,
                                std::size_t from, std::size_t& done);

struct Target {
  int64_t Bit;       // Highway's HWY_AVX2, HWY_NEON, ...
  const char* Name;  // "AVX2", "NEON", ...
  Scan_Fn Scan;
};

// The vector targets compiled in that this machine runs, best first (none
// where the only ones are Highway's emulations: the plain loop is faster).
std::span<const Target> Targets();

// Called once for each target compiled in, as the program starts.
bool Register(const Target& target);

}  // namespace search_simd
