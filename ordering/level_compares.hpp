// Rows of eight bytes numbered by comparing them, eight rows a step, with
// the keys of the levels seen so far, where the processor has AVX-512 and
// the system saves its registers; the level table (level_table.hpp) calls
// it while a vector has at most compared_levels levels, and numbers the
// rows of a step that holds a value not seen before itself.
//
// A step of eight rows costs two instructions a level (a comparison with
// the level's key and a masked move of its number) and no look-up in
// memory, where the table's hash and probe take about twelve a row: a
// column of 16 levels is then numbered about as fast as it is read.
#pragma once

#include "ordering/level_keys.hpp"

#include <cpuid.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace zolides {

// Whether AVX-512 may be used: the processor has AVX-512F, and the system
// has turned on the saving of the mask and 512-bit registers (XCR0 bits 1,
// 2, 5, 6 and 7). Asked at each call that can gain from it (the module
// keeps no state); a question costs about a microsecond in a virtual
// machine, where cpuid leaves it.
inline bool avx512_available() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0)
    return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || (b & bit_AVX512F) == 0)
    return false;
  unsigned low = 0, high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned saved = 0xE6; // SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
  return (low & saved) == saved;
}

inline constexpr int compared_levels = 16;

// Numbers rows from `from` on, eight a step: each row's key is looked for
// among the levels' keys, sorted (ascending as unsigned numbers, and
// padded to 16 with the largest), by a search of four halvings, and the
// level of the key found (level_at, by place in `sorted`) is the row's;
// stops at the first step that holds a key that is not there. With
// numbers, a row's key is its class bits (every NaN one key, -0.0 and +0.0
// one), as numeric_class_bits makes them.
template <bool numbers>
[[gnu::target("avx512f")]] int number_by_search(const unsigned char *data, int from, int n,
                                                int *level_of, const std::uint64_t *sorted,
                                                const std::uint64_t *level_at) noexcept {
  const __m512i low = _mm512_loadu_si512(sorted), high = _mm512_loadu_si512(sorted + 8);
  const __m512i middle = _mm512_set1_epi64(std::int64_t(sorted[7]));
  int i = from;
  for (; i + 8 <= n; i += 8) {
    __m512i x = _mm512_loadu_si512(data + 8 * std::size_t(i));
    if constexpr (numbers) {
      const __m512i m = _mm512_and_si512(x, _mm512_set1_epi64(0x7FFFFFFFFFFFFFFFll));
      x = _mm512_mask_mov_epi64(x,
                                _mm512_cmpgt_epu64_mask(m, _mm512_set1_epi64(0x7FF0000000000000ll)),
                                _mm512_set1_epi64(std::int64_t(folded_nan)));
      x = _mm512_maskz_mov_epi64(_mm512_test_epi64_mask(m, m), x); // zeros of either sign: +0.0
    }
    // The place of the first key not below x: 8, 4, 2 and 1 added where x
    // is above the key before them.
    __m512i place =
        _mm512_maskz_mov_epi64(_mm512_cmpgt_epu64_mask(x, middle), _mm512_set1_epi64(8));
    for (int step = 4; step > 0; step /= 2) {
      const __m512i before = _mm512_permutex2var_epi64(
          low, _mm512_add_epi64(place, _mm512_set1_epi64(step - 1)), high);
      place = _mm512_mask_add_epi64(place, _mm512_cmpgt_epu64_mask(x, before), place,
                                    _mm512_set1_epi64(step));
    }
    if (_mm512_cmpneq_epi64_mask(x, _mm512_permutex2var_epi64(low, place, high)) != 0)
      return i;
    const __m512i level = _mm512_permutex2var_epi64(_mm512_loadu_si512(level_at), place,
                                                    _mm512_loadu_si512(level_at + 8));
    _mm512_mask_cvtepi64_storeu_epi32(level_of + i, 0xFF, level);
  }
  return i;
}

} // namespace zolides
