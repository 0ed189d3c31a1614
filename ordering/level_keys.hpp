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

// One block of the digest: its 16 bytes mixed into the lane's accumulator
// through 32 x 32-bit products of the bytes and the block's key (dwords 0 x 1
// and 2 x 3), and added as they are with the halves swapped.
inline __m128i mix(__m128i acc, __m128i x, __m128i key) noexcept {
  const __m128i keyed = _mm_xor_si128(x, key);
  const __m128i product = _mm_mul_epu32(keyed, _mm_shuffle_epi32(keyed, 0xF5));
  return _mm_add_epi64(_mm_add_epi64(acc, _mm_shuffle_epi32(x, 0x4E)), product);
}

// The two 64-bit lanes of a digest as one key.
inline std::uint64_t fold_lanes(__m128i h) noexcept {
  h = _mm_xor_si128(h, _mm_srli_epi64(h, 29));
  h = _mm_add_epi64(h, _mm_mul_epu32(h, _mm_set1_epi32(int(0x9E3779B1u))));
  const __m128i mixed = _mm_xor_si128(h, _mm_shuffle_epi32(h, 0x1B));
  const std::uint32_t lo = std::uint32_t(_mm_cvtsi128_si32(mixed));
  const std::uint32_t hi = std::uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(mixed, 0x55)));
  return std::uint64_t(hi) << 32 | lo;
}

// The keys of the first step's four blocks, and what each gains a step, so
// that values whose steps are the same but in another order digest
// differently.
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

// A step of the digest: four blocks of 16 bytes, each into its own lane.
struct step_blocks {
  __m128i b0, b1, b2, b3;
};

// The four blocks from p at offsets 0, o1, o2 and o3.
inline step_blocks load_step(const unsigned char *p, std::size_t o1, std::size_t o2,
                             std::size_t o3) noexcept {
  return {load16(p), load16(p + o1), load16(p + o2), load16(p + o3)};
}

// The lanes' accumulators of a digest, and the keys of the next step.
struct digest_lanes {
  __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
  __m128i k0 = first_key(0), k1 = first_key(1), k2 = first_key(2), k3 = first_key(3);

  void take(const step_blocks &x) noexcept {
    a0 = mix(a0, x.b0, k0);
    a1 = mix(a1, x.b1, k1);
    a2 = mix(a2, x.b2, k2);
    a3 = mix(a3, x.b3, k3);
    const __m128i gain = step_gain();
    k0 = _mm_add_epi32(k0, gain);
    k1 = _mm_add_epi32(k1, gain);
    k2 = _mm_add_epi32(k2, gain);
    k3 = _mm_add_epi32(k3, gain);
  }
  std::uint64_t key() const noexcept {
    return fold_lanes(_mm_add_epi64(_mm_xor_si128(a0, _mm_shuffle_epi32(a1, 0x4E)),
                                    _mm_xor_si128(a2, _mm_shuffle_epi32(a3, 0xB1))));
  }
};

// The digest of one step alone (a value of 16 to 64 bytes), with the keys
// of the first step as constants.
inline std::uint64_t one_step_key(const step_blocks &x) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a0 = mix(zero, x.b0, first_key(0)), a1 = mix(zero, x.b1, first_key(1));
  const __m128i a2 = mix(zero, x.b2, first_key(2)), a3 = mix(zero, x.b3, first_key(3));
  return fold_lanes(_mm_add_epi64(_mm_xor_si128(a0, _mm_shuffle_epi32(a1, 0x4E)),
                                  _mm_xor_si128(a2, _mm_shuffle_epi32(a3, 0xB1))));
}

// Whether the four blocks are the bytes at q at the same offsets.
inline bool same_step(const step_blocks &x, const unsigned char *q, std::size_t o1, std::size_t o2,
                      std::size_t o3) noexcept {
  const __m128i e0 = _mm_cmpeq_epi8(x.b0, load16(q)), e1 = _mm_cmpeq_epi8(x.b1, load16(q + o1));
  const __m128i e2 = _mm_cmpeq_epi8(x.b2, load16(q + o2)),
                e3 = _mm_cmpeq_epi8(x.b3, load16(q + o3));
  return _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3))) == 0xFFFF;
}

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

// The offsets of the four blocks of a value of 16 to 64 bytes: 16 bytes
// apart, none past the last 16 bytes (narrower values read some twice).
struct step_offsets {
  std::size_t o1, o2, o3;
  explicit step_offsets(std::size_t width) noexcept
      : o1(width < 32 ? width - 16 : 16), o2(width < 48 ? width - 16 : 32), o3(width - 16) {}
};

// The digest of a value of w > 8 bytes. Values narrower than 16 bytes are two
// eight-byte words that overlap; values of up to 64 bytes are one step of
// four blocks (step_offsets); wider ones are taken 64 bytes a step, the last
// step the last 64 bytes, which may overlap the step before.
inline std::uint64_t wide_value_key(const unsigned char *p, int w) noexcept {
  using namespace detail;
  const std::size_t width = std::size_t(w);
  if (width < 16)
    return fold_lanes(
        mix(first_key(0), _mm_unpacklo_epi64(load8(p), load8(p + width - 8)), step_gain()));
  if (width <= 64) {
    const step_offsets o(width);
    return one_step_key(load_step(p, o.o1, o.o2, o.o3));
  }
  digest_lanes lanes;
  std::size_t j = 0;
  for (; j + 64 <= width; j += 64)
    lanes.take(load_step(p + j, 16, 32, 48));
  if (j < width)
    lanes.take(load_step(p + width - 64, 16, 32, 48));
  return lanes.key();
}

// Whether the w > 8 bytes at a and at b are the same, compared in SSE2
// registers in the steps of the digest (two overlapping eight-byte words
// below 16 bytes). Wider values are tested once at the end: a value that
// differs is rare, since only values of one digest are compared.
inline bool same_bytes(const unsigned char *a, const unsigned char *b, int w) noexcept {
  using namespace detail;
  const std::size_t width = std::size_t(w);
  if (width < 16) {
    const __m128i x = _mm_unpacklo_epi64(load8(a), load8(a + width - 8));
    const __m128i y = _mm_unpacklo_epi64(load8(b), load8(b + width - 8));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
  }
  if (width <= 64) {
    const step_offsets o(width);
    return same_step(load_step(a, o.o1, o.o2, o.o3), b, o.o1, o.o2, o.o3);
  }
  const auto equal = [a, b](std::size_t j) {
    const auto same = [a, b, j](std::size_t at) {
      return _mm_cmpeq_epi8(load16(a + j + at), load16(b + j + at));
    };
    return _mm_and_si128(_mm_and_si128(same(0), same(16)), _mm_and_si128(same(32), same(48)));
  };
  __m128i all = equal(width - 64);
  for (std::size_t j = 0; j + 64 <= width; j += 64)
    all = _mm_and_si128(all, equal(j));
  return _mm_movemask_epi8(all) == 0xFFFF;
}

} // namespace zolides
