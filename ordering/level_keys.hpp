// The keys by which the level table (level_table.hpp) knows an element, and
// the equality test that confirms a key that is not the element itself.
//
//   - numbers: the element's bits; once a vector shows many NaN payloads,
//     with every NaN folded to one NaN, so that NaNs of any sign or payload
//     are one key (level_table::number_rows_of_eight);
//   - character values of up to eight bytes: the bytes themselves (equal keys
//     are equal values);
//   - wider character values: a digest of every byte, confirmed with
//     same_bytes. The digest takes 64 bytes a step in SSE2 registers.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zolides {

inline constexpr std::uint64_t folded_nan = 0x7FF8000000000000ull;

// The bits of a number as its key: any NaN is folded_nan. The magnitude is
// the bits with the sign shifted out. 64-bit builds choose with a
// conditional move, written out since the compiler makes it a branch, which
// a column of NaNs among numbers would mispredict.
inline std::uint64_t fold_nan(std::uint64_t b) noexcept {
  constexpr std::uint64_t infinity_shifted = 0xFFE0000000000000ull;
#if defined(__x86_64__)
  std::uint64_t key = b;
  asm("cmpq %[limit], %[shifted]\n\tcmovaq %[nan], %[key]"
      : [key] "+r"(key)
      : [shifted] "r"(b << 1), [limit] "r"(infinity_shifted), [nan] "r"(folded_nan)
      : "cc");
  return key;
#else
  return (b << 1) > infinity_shifted ? folded_nan : b;
#endif
}

// Two numbers' bits in an SSE2 register, each NaN folded as fold_nan does.
// Integer steps only, so that no NaN raises a floating-point flag: a
// magnitude above infinity's carries into the top bit when the mantissa's
// largest value is added.
inline __m128i fold_nans(__m128i v) noexcept {
  const __m128i magnitude = _mm_and_si128(v, _mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m128i carried = _mm_add_epi64(magnitude, _mm_set1_epi64x(0x000FFFFFFFFFFFFFll));
  const __m128i nan = _mm_shuffle_epi32(_mm_srai_epi32(carried, 31), 0xF5); // top bit, whole lane
  const __m128i canonical = _mm_set1_epi64x(std::int64_t(folded_nan));
  return _mm_or_si128(_mm_andnot_si128(nan, v), _mm_and_si128(nan, canonical));
}

namespace detail {

inline std::uint32_t load4(const unsigned char *p) noexcept {
  std::uint32_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

inline __m128i load16(const unsigned char *p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline __m128i load8(const unsigned char *p) noexcept {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

// One block of the digest: its 16 bytes, and two 32 x 32-bit products of
// the bytes and the block's key (dwords 0 x 1 and 2 x 3), added into the
// block's lane.
inline __m128i mix(__m128i lane, __m128i x, __m128i key) noexcept {
  const __m128i keyed = _mm_xor_si128(x, key);
  const __m128i product = _mm_mul_epu32(keyed, _mm_shuffle_epi32(keyed, 0xF5));
  return _mm_add_epi64(_mm_add_epi64(lane, x), product);
}

// The two 64-bit halves of a digest mixed into one key: high bits brought
// down and a product taken before the halves meet, so that halves built
// alike (blocks of one repeated byte meet rotations of one key) do not
// cancel.
inline std::uint64_t fold_lanes(__m128i h) noexcept {
  h = _mm_xor_si128(h, _mm_srli_epi64(h, 29));
  h = _mm_add_epi64(h, _mm_mul_epu32(h, _mm_set1_epi32(int(0x9E3779B1u))));
  const __m128i mixed = _mm_xor_si128(h, _mm_shuffle_epi32(h, 0x1B));
#if defined(__x86_64__)
  return std::uint64_t(_mm_cvtsi128_si64(mixed));
#else
  const std::uint32_t lo = std::uint32_t(_mm_cvtsi128_si32(mixed));
  const std::uint32_t hi = std::uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(mixed, 0x55)));
  return std::uint64_t(hi) << 32 | lo;
#endif
}

// The keys of the four blocks of a step, at the first step; each gains
// step_gain a step, so that values whose steps are the same but in another
// order digest differently.
inline __m128i first_key(int block) noexcept {
  switch (block) {
  case 0:
    return _mm_set_epi32(int(0x85EBCA77u), int(0xC2B2AE3Du), 0x61C88647, 0x7F4A7C15);
  case 1:
    return _mm_set_epi32(0x7F4A7C15, int(0x85EBCA77u), int(0xC2B2AE3Du), 0x61C88647);
  case 2:
    return _mm_set_epi32(0x61C88647, 0x7F4A7C15, int(0x85EBCA77u), int(0xC2B2AE3Du));
  default:
    return _mm_set_epi32(int(0xC2B2AE3Du), 0x61C88647, 0x7F4A7C15, int(0x85EBCA77u));
  }
}
inline __m128i step_gain() noexcept {
  return _mm_set_epi32(0x2545F491, 0x4F6CDD1D, 0x165667B1, 0x27D4EB2F);
}

// The blocks of 16 bytes that a value of 16 to 64 bytes is read as, from
// its two ends: with four = false (up to 32 bytes) the first 16 bytes and
// the 16 from `last` = w - 16; with four (33 to 64 bytes) the first 32 and
// the 32 from `last` = w - 32. The two ends overlap when the value is
// narrower. A step of 64 bytes of a wider value is four blocks with
// `last` = 32.
struct value_blocks {
  __m128i b0, b1, b2, b3;
};

template <bool four>
inline value_blocks load_blocks(const unsigned char *p, std::size_t last) noexcept {
  if constexpr (four)
    return {load16(p), load16(p + 16), load16(p + last), load16(p + last + 16)};
  else
    return {load16(p), load16(p + last), _mm_setzero_si128(), _mm_setzero_si128()};
}

// The digest of the blocks of a value of 16 to 64 bytes.
template <bool four> inline std::uint64_t blocks_key(const value_blocks &x) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i h = _mm_add_epi64(mix(zero, x.b0, first_key(0)), mix(zero, x.b1, first_key(1)));
  if constexpr (four)
    return fold_lanes(_mm_add_epi64(
        h, _mm_add_epi64(mix(zero, x.b2, first_key(2)), mix(zero, x.b3, first_key(3)))));
  else
    return fold_lanes(h);
}

// Whether the blocks are the bytes of the value at q.
template <bool four>
inline bool same_blocks(const value_blocks &x, const unsigned char *q, std::size_t last) noexcept {
  const auto differ = [q](std::size_t at, __m128i b) { return _mm_xor_si128(load16(q + at), b); };
  __m128i any;
  if constexpr (four)
    any = _mm_or_si128(_mm_or_si128(differ(0, x.b0), differ(16, x.b1)),
                       _mm_or_si128(differ(last, x.b2), differ(last + 16, x.b3)));
  else
    any = _mm_or_si128(differ(0, x.b0), differ(last, x.b1));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// The digest of a value of more than 64 bytes, a step at a time, each
// block with its own key. The keys of a step are one key in four orders, and
// the products of a step are summed before they join the digest, so that a
// step carries two registers to the next.
struct step_digest {
  __m128i sum = _mm_setzero_si128();
  __m128i key = first_key(0);

  void take(const value_blocks &x) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i h01 = _mm_add_epi64(
        mix(zero, x.b0, key), mix(zero, x.b1, _mm_shuffle_epi32(key, 0x39))); // first_key(1)
    const __m128i h23 = _mm_add_epi64(mix(zero, x.b2, _mm_shuffle_epi32(key, 0x4E)),
                                      mix(zero, x.b3, _mm_shuffle_epi32(key, 0x93)));
    sum = _mm_add_epi64(sum, _mm_add_epi64(h01, h23));
    key = _mm_add_epi32(key, step_gain());
  }
};

} // namespace detail

// The key of a value of w <= 8 bytes: its bytes, little-endian, in a 64-bit
// word. Widths 5 to 7 read two four-byte words that overlap.
inline std::uint64_t short_value_key(const unsigned char *p, int w) noexcept {
  if (w >= 4) {
    const std::uint64_t low = detail::load4(p);
    const std::uint64_t high = detail::load4(p + (w - 4));
    return low | high << (8 * (w - 4)); // the overlapping bytes agree
  }
  std::uint64_t k = 0;
  for (int j = 0; j < w; ++j)
    k |= std::uint64_t(p[j]) << (8 * j);
  return k;
}

// The digest of a value of w > 8 bytes. Values narrower than 16 bytes are two
// eight-byte words that overlap; values of up to 64 bytes are two or four
// blocks (detail::value_blocks); wider ones are taken 64 bytes a step, the
// last step the last 64 bytes, which may overlap the step before.
inline std::uint64_t wide_value_key(const unsigned char *p, int w) noexcept {
  using namespace detail;
  const std::size_t width = std::size_t(w);
  if (width < 16)
    return fold_lanes(
        mix(first_key(0), _mm_unpacklo_epi64(load8(p), load8(p + width - 8)), step_gain()));
  if (width <= 32)
    return blocks_key<false>(load_blocks<false>(p, width - 16));
  if (width <= 64)
    return blocks_key<true>(load_blocks<true>(p, width - 32));
  step_digest digest;
  std::size_t j = 0;
  for (; j + 64 <= width; j += 64)
    digest.take(load_blocks<true>(p + j, 32));
  if (j < width)
    digest.take(load_blocks<true>(p + width - 64, 32));
  return fold_lanes(digest.sum);
}

// Whether the w > 8 bytes at a and at b are the same, compared in SSE2
// registers in the blocks of the digest (two overlapping eight-byte words
// below 16 bytes). Values wider than 64 bytes are tested once, at the end:
// only values of one digest are compared, and those nearly always agree.
inline bool same_bytes(const unsigned char *a, const unsigned char *b, int w) noexcept {
  using namespace detail;
  const std::size_t width = std::size_t(w);
  if (width < 16) {
    const __m128i x = _mm_unpacklo_epi64(load8(a), load8(a + width - 8));
    const __m128i y = _mm_unpacklo_epi64(load8(b), load8(b + width - 8));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
  }
  if (width <= 32)
    return same_blocks<false>(load_blocks<false>(a, width - 16), b, width - 16);
  if (width <= 64)
    return same_blocks<true>(load_blocks<true>(a, width - 32), b, width - 32);
  const auto differ = [a, b](std::size_t j) {
    const auto step = [a, b, j](std::size_t at) {
      return _mm_xor_si128(load16(a + j + at), load16(b + j + at));
    };
    return _mm_or_si128(_mm_or_si128(step(0), step(16)), _mm_or_si128(step(32), step(48)));
  };
  __m128i any = differ(width - 64);
  for (std::size_t j = 0; j + 64 <= width; j += 64)
    any = _mm_or_si128(any, differ(j));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

} // namespace zolides
