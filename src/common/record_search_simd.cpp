// Compiled once for each of Highway's targets: foreach_target.h includes
// this file again for every one, with HWY_NAMESPACE naming it.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "common/record_search_simd.cpp"
#include "common/record_search_simd.h"

#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace search_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The filter's test of Lanes(d) starts at once: lane i for the start at
// p + i. (The vectors are arguments: SVE's have no size, so no struct holds
// them.)
template <bool kThree, class D, class V>
HWY_INLINE auto Pass(D d, const Filter& f, const unsigned char* p, V b0, V b1, V b2, V f0, V f1,
                     V f2) {
  auto both = hn::And(hn::Eq(hn::Or(hn::LoadU(d, p + f.At[0]), f0), b0),
                      hn::Eq(hn::Or(hn::LoadU(d, p + f.At[1]), f1), b1));
  if constexpr (kThree) both = hn::And(both, hn::Eq(hn::Or(hn::LoadU(d, p + f.At[2]), f2), b2));
  return both;
}

#define KROV_PASS_OF(d, f)                                                                       \
  const auto b0 = hn::Set(d, f.Byte[0]), b1 = hn::Set(d, f.Byte[1]), b2 = hn::Set(d, f.Byte[2]); \
  const auto f0 = hn::Set(d, f.Fold[0]), f1 = hn::Set(d, f.Fold[1]), f2 = hn::Set(d, f.Fold[2]); \
  auto pass = [&](const unsigned char* p)                                                        \
                  HWY_ATTR { return Pass<kThree>(d, f, p, b0, b1, b2, f0, f1, f2); }

// The first of records [from, end) that passes the filter at some start,
// in steps of Lanes(d) bytes over each one's starts (kChunks steps a
// record; 0: as many as the window needs), or end. Calls nothing, so that
// its vectors stay in registers.
template <std::size_t kChunks, bool kThree, class D>
HWY_NOINLINE std::size_t Next_Passing(D d, const Filter& f, const unsigned char* block,
                                      std::size_t from, std::size_t end,
                                      std::size_t chunks_needed) {
  KROV_PASS_OF(d, f);
  const std::size_t n = hn::Lanes(d);
  const std::size_t chunks = kChunks ? kChunks : chunks_needed;
  const std::size_t size = f.Size, lo = f.Lo;
  for (std::size_t r = from; r < end; ++r) {
    const unsigned char* p = block + r * size + lo;
    auto any = pass(p);
    for (std::size_t c = 1; c < chunks; ++c) any = hn::Or(any, pass(p + n * c));
    if (!hn::AllFalse(d, any)) return r;
  }
  return end;
}

// Whether a record that passed holds the text at one of the starts that
// passed.
template <bool kThree, class D>
HWY_NOINLINE bool Holds_Passing(D d, const Filter& f, const unsigned char* record,
                                std::size_t chunks) {
  KROV_PASS_OF(d, f);
  const std::size_t n = hn::Lanes(d);
  for (std::size_t c = 0; c < chunks; ++c) {
    const auto m = pass(record + f.Lo + n * c);
    if (hn::AllFalse(d, m)) continue;
    uint8_t bits[HWY_MAX_BYTES / 8 + 8] = {};
    const std::size_t bytes = hn::StoreMaskBits(d, m, bits);
    for (std::size_t i = 0; i < bytes; i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bits + i, std::min<std::size_t>(8, bytes - i));
      for (; word; word &= word - 1) {
        const std::size_t lane = 8 * i + static_cast<std::size_t>(__builtin_ctzll(word));
        if (f.Holds(f.Search, record, f.Lo + n * c + lane)) return true;
      }
    }
  }
  return false;
}

// Records [from, end): the first holding the text, or end.
template <std::size_t kChunks, bool kThree, class D>
std::size_t Scan_Of(D d, const Filter& f, const unsigned char* block, std::size_t from,
                    std::size_t end, std::size_t chunks) {
  for (std::size_t r = from; r < end; ++r) {
    r = Next_Passing<kChunks, kThree>(d, f, block, from, end, chunks);
    if (r == end || Holds_Passing<kThree>(d, f, block + r * f.Size, chunks)) return r;
    from = r + 1;
  }
  return end;
}

// As many records as the loads, Lanes(d) bytes at a time over the window
// at every distance, can take without reading past the block; the loops
// over a record's steps unrolled for the usual window sizes.
template <class D>
std::size_t Scan_In(D d, const Filter& f, const unsigned char* block, std::size_t count,
                    std::size_t from, std::size_t& done) {
  const std::size_t n = hn::Lanes(d);
  const std::size_t chunks = (f.Span + n) / n;
  const std::size_t reach = f.Lo + chunks * n + std::max({f.At[0], f.At[1], f.Three ? f.At[2] : 0});
  const std::size_t fit = count * f.Size < reach ? 0 : (count * f.Size - reach) / f.Size + 1;
  const std::size_t end = std::max(from, std::min(fit, count));
  done = end;
  auto with = [&](auto k) {
    constexpr std::size_t kChunks = decltype(k)::value;
    return f.Three ? Scan_Of<kChunks, true>(d, f, block, from, end, chunks)
                   : Scan_Of<kChunks, false>(d, f, block, from, end, chunks);
  };
  switch (chunks) {
    case 1:
      return with(std::integral_constant<std::size_t, 1>{});
    case 2:
      return with(std::integral_constant<std::size_t, 2>{});
    case 3:
      return with(std::integral_constant<std::size_t, 3>{});
    case 4:
      return with(std::integral_constant<std::size_t, 4>{});
    case 5:
      return with(std::integral_constant<std::size_t, 5>{});
    case 6:
      return with(std::integral_constant<std::size_t, 6>{});
    case 7:
      return with(std::integral_constant<std::size_t, 7>{});
    case 8:
      return with(std::integral_constant<std::size_t, 8>{});
    default:
      return with(std::integral_constant<std::size_t, 0>{});
  }
}

std::size_t Scan(const Filter& f, const unsigned char* block, std::size_t count, std::size_t from,
                 std::size_t& done) {
  const hn::ScalableTag<uint8_t> d;
#if HWY_MAX_BYTES > 32
  // The widest vectors pay only when they take fewer steps per record.
  const hn::Half<decltype(d)> h;
  auto steps = [&](std::size_t n) { return (f.Span + n) / n; };
  if (steps(hn::Lanes(h)) <= steps(hn::Lanes(d))) return Scan_In(h, f, block, count, from, done);
#endif
  return Scan_In(d, f, block, count, from, done);
}

#undef KROV_PASS_OF

}  // namespace HWY_NAMESPACE
}  // namespace search_simd
HWY_AFTER_NAMESPACE();

// Outside the target's attributes: this runs on every machine.
namespace search_simd {
namespace HWY_NAMESPACE {
[[maybe_unused]] const bool kRegistered =
    Register({HWY_TARGET, hwy::TargetName(HWY_TARGET), &Scan});
}  // namespace HWY_NAMESPACE
}  // namespace search_simd

#if HWY_ONCE
#if defined(__arm__) && !defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace search_simd {

namespace {
std::vector<Target>& Compiled() {
  static std::vector<Target> all;
  return all;
}
}  // namespace

bool Register(const Target& target) {
  Compiled().push_back(target);
  return true;
}

std::span<const Target> Targets() {
  static const std::vector<Target> usable = [] {
    std::vector<Target> out;
    int64_t have = hwy::SupportedTargets();
#if defined(__arm__) && !defined(__aarch64__)
    // Highway finds no NEON on 32-bit ARM (Debian's build looks only on
    // 64-bit): the kernel's own word for it and the VFPv4 its NEON code takes.
    constexpr unsigned long kNeon = 1ul << 12, kVfpv4 = 1ul << 16;  // HWCAP_NEON, HWCAP_VFPv4
    if ((::getauxval(AT_HWCAP) & (kNeon | kVfpv4)) == (kNeon | kVfpv4)) have |= HWY_NEON;
#endif
    for (const Target& t : Compiled())
      if ((t.Bit & have) != 0 && (t.Bit & (HWY_EMU128 | HWY_SCALAR)) == 0) out.push_back(t);
    // Highway's lower bits are the better targets.
    std::sort(out.begin(), out.end(),
              [](const Target& a, const Target& b) { return a.Bit < b.Bit; });
    return out;
  }();
  return usable;
}

}  // namespace search_simd
#endif  // HWY_ONCE
